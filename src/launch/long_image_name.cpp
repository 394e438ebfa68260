#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "launch/text_util.h"
#include "ui/shown_names.h"

void ResolveLongImageName(char* path) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    FindClose(search);
    char* name = const_cast<char*>(FileNamePart(path));
    uint32_t folderLength = static_cast<uint32_t>(name - path);
    // A long name that would not fit leaves the short form, which names the
    // same file, instead of a cut path that names none.
    found.cFileName[MAX_PATH - 1] = 0;
    if (folderLength + TextLength(found.cFileName) >= PATH_BUFFER_SIZE) return;
    TextCopy(name, found.cFileName, PATH_BUFFER_SIZE - folderLength);
}
