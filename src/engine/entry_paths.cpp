// Where an entry goes: its output path inside the destination folder, and the
// folders on the way, created from the first missing one down.
#include "engine/entry_extract.h"
#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "launch/messages.h"
#include "ui/shown_names.h"

// Room for the destination, a separator and a name even before the composed
// length has been checked against a path.
enum { FOLDER_WORK_SIZE = 2 * PATH_BUFFER_SIZE };

// Copies `source` with its terminator; the length copied.
static int CopyCounted(char* dest, const char* source) {
    int length = 0;
    while ((dest[length] = source[length]) != '\0') ++length;
    return length;
}

static void ReportNameFailure(int message, const char* name) {
    wsprintfA(launchState.messageBuffer, GetMessage(message), name);
    ReportFailure(launchState.messageBuffer);
}

// The destination folder, one backslash unless it is empty or already ends in
// a separator, then the stored name without a leading separator (kept when
// there is no destination, and then refused earlier as unsafe); every slash
// becomes a backslash. A path that does not fit 260 characters is refused,
// naming the entry: it could neither be held nor created.
static void ComposeEntryPath(char* dest, const char* name) {
    int at = CopyCounted(dest, unzipState.destFolder);
    if (at > 0) {
        if (!IsPathSeparator(dest[at - 1])) dest[at++] = '\\';
        if (IsPathSeparator(*name)) ++name;
    }
    at += CopyCounted(dest + at, name);
    if (at > PATH_BUFFER_SIZE - 1) ReportNameFailure(MSG_PATH_TOO_LONG, unzipState.currentFileName);
    for (char* c = dest; *c != '\0'; ++c) {
        if (*c == '/') *c = '\\';
    }
}

bool BuildOutputPath() {
    char path[FOLDER_WORK_SIZE];
    ComposeEntryPath(path, unzipState.entryPath);
    CopyCounted(unzipState.entryPath, path);
    return true;
}

bool PathExists(const char* path) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

bool IsValidDrive(const char* path) {
    char root[4] = {path[0], ':', '\\', '\0'};
    UINT type = GetDriveTypeA(root);
    return type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR;
}

// The next separator or the end, stepping over double-byte characters whose
// second byte looks like a backslash.
static char* NextSeparator(char* at) {
    while (*at != '\0' && !IsPathSeparator(*at)) at = CharNextA(at);
    return at;
}

// The server and share of a UNC path, and a drive's root, are never created.
static char* FirstFolderName(char* path) {
    char* at = path;
    if (IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
        at = NextSeparator(path + 2);
        if (*at != '\0') at = NextSeparator(at + 1);
    }
    if (IsPathSeparator(*at)) ++at;
    return at;
}

static bool IsBareDrive(const char* path) {
    return path[0] != '\0' && path[1] == ':' && path[2] == '\0';
}

static void CheckDrive(char* path) {
    if (path[0] == '\0' || path[1] != ':' || IsValidDrive(path)) return;
    path[1] = '\0';
    ReportNameFailure(MSG_BAD_DRIVE, path);
}

bool CreateEntryFolders() {
    char path[FOLDER_WORK_SIZE];
    // A folder entry still holds its stored name; a file entry its output path.
    int length = CopyCounted(path, unzipState.entryPath);
    if (length > 0 && IsPathSeparator(path[length - 1])) ComposeEntryPath(path, unzipState.entryPath);
    CheckDrive(path);
    char* at = FirstFolderName(path);
    const char* limit = FileNamePart(path);
    while (at < limit) {
        char* cut = NextSeparator(at);
        // A doubled separator names no folder; searching for the path with a
        // trailing separator would never find it.
        if (cut == at) {
            ++at;
            continue;
        }
        if (*cut == '\0') break;
        *cut = '\0';
        if (!PathExists(path) && !IsBareDrive(path) && !CreateDirectoryA(path, nullptr)) {
            ReportNameFailure(MSG_CANT_CREATE_FOLDER, path);
        }
        *cut = '\\';
        at = cut + 1;
    }
    return true;
}
