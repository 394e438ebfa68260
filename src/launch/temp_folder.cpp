// The run's own folder under the user's temporary folder: made new under a
// name nobody could have prepared, and removed with everything the run put
// there once the program has ended.
#include "launch/launch_state.h"
#include "engine/unzip_state.h"
#include "launch/memory_block.h"
#include "launch/messages.h"
#include "launch/sfx_config.h"
#include "launch/text_util.h"
#include "ui/dest_folder.h"
#include "ui/shown_names.h"

namespace {

enum {
    NAME_ATTEMPTS = 4,
    NAME_LENGTH = 20,  // a backslash, "sfx" and 16 hexadecimal digits
    REMOVAL_PATH_SIZE = 2 * PATH_BUFFER_SIZE,
    REMOVAL_PASSES = 20,
    REMOVAL_PAUSE_MS = 100,
};

typedef BOOLEAN(WINAPI* RandomProc)(PVOID, ULONG);

// The system's random generator lives in ADVAPI32, which the image imports
// anyway; systems before it get what the clock gives. Either way the folder
// is made new, so a folder someone prepared is never taken over.
void FillRandom(DWORD* words) {
    RandomProc random = reinterpret_cast<RandomProc>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleA("advapi32.dll"), "SystemFunction036")));
    if (random && random(words, 2 * sizeof(DWORD))) return;
    words[0] ^= GetTickCount();
    words[1] = words[1] * 69069u + words[0];
}

bool IsDotName(const WCHAR* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// `path` (of `length` units) is one entry, with the attributes its folder's
// search gave. A link or junction goes as itself: RemoveDirectory and
// DeleteFile take the link away, never what it points to, and a linked
// folder is never searched. What cannot go (in use, a name too long for the
// path) stays where it is, without a word.
BOOL RemoveEntry(WCHAR* path, uint32_t length, DWORD attributes) {
    bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // A read-only file or folder cannot be removed; the attribute of a link
    // is not touched, it might be its target's.
    if (!link) SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return DeleteFileW(path);
    if (!link) {
        WIN32_FIND_DATAW found;
        path[length] = '\\';
        path[length + 1] = '*';
        path[length + 2] = 0;
        HANDLE search = FindFirstFileW(path, &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const WCHAR* name = found.cFileName;
                if (IsDotName(name)) continue;
                uint32_t end = length + 1;
                while (*name && end < REMOVAL_PATH_SIZE - 3) path[end++] = *name++;
                path[end] = 0;
                if (!*name) RemoveEntry(path, end, found.dwFileAttributes);
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        path[length] = 0;
    }
    return RemoveDirectoryW(path);
}

// The folder itself is looked at as an entry too: a run that put a link in
// its place has that link removed, and nothing behind it.
// True when the folder is gone.
bool RemoveTree(WCHAR* path) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(path, &found);
    if (search == INVALID_HANDLE_VALUE) return true;
    FindClose(search);
    uint32_t length = 0;
    while (path[length]) ++length;
    return RemoveEntry(path, length, found.dwFileAttributes) != 0;
}

}  // namespace

void PrepareTempFolder() {
    char* folder = unzipState.destFolder;
    if (!DefaultTempFolder(folder)) ReportNamedFailure(MSG_CANT_CREATE_FOLDER, GetMessage(MSG_TEMP));
    uint32_t base = TextLength(folder);
    if (base > 0 && folder[base - 1] == '\\') --base;
    // Its name is kept apart from the destination, which the dialog reads
    // back from its edit box.
    char* made = static_cast<char*>(AcquireZeroed(PATH_BUFFER_SIZE));
    DWORD random[2] = {0, 0};
    for (int attempt = 0; made && base + NAME_LENGTH < PATH_BUFFER_SIZE && attempt < NAME_ATTEMPTS; ++attempt) {
        FillRandom(random);
        wsprintfA(folder + base, "\\sfx%08lx%08lx", random[0], random[1]);
        if (CreateDirectoryA(folder, nullptr)) {
            TextCopy(made, folder, PATH_BUFFER_SIZE);
            launchState.tempFolder = made;
            // The folder is new: nothing to ask about, nothing to choose.
            unzipState.autoMode = true;
            return;
        }
    }
    ReleaseBlock(made);
    ReportNamedFailure(MSG_CANT_CREATE_FOLDER, folder);
}

// Through the wide calls, so that names beyond the ANSI page go too.
void RemoveTempFolder() {
    char* folder = launchState.tempFolder;
    if (!folder) return;
    launchState.tempFolder = nullptr;
    WCHAR path[REMOVAL_PATH_SIZE];
    WidenName(path, folder);
    // A program that has just ended may still hold its files for a moment
    // (the system closing its handles, a scanner looking at what it wrote):
    // more passes, a tenth of a second apart, for up to two seconds.
    for (int pass = 0; pass < REMOVAL_PASSES && !RemoveTree(path); ++pass) Sleep(REMOVAL_PAUSE_MS);
    ReleaseBlock(folder);
}
