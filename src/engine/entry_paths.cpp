// Where an entry goes: its output path inside the destination folder, and the
// folders on the way, created from the first missing one down. A name stored
// in UTF-8 takes the same steps in UTF-16 with the wide file calls; any other
// name stays in the ANSI page, where a double-byte character may end in a
// byte that looks like a backslash.
#include "engine/entry_extract.h"
#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "launch/messages.h"
#include "launch/text_util.h"
#include "ui/shown_names.h"

// Room for the destination, a separator and a name even before the composed
// length has been checked against a path.
enum { FOLDER_WORK_SIZE = 2 * PATH_BUFFER_SIZE };


bool PathExists(const char* path) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

bool PathExists(const WCHAR* path) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(path, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

bool IsValidDrive(const char* path) {
    char root[4] = {path[0], ':', '\\', '\0'};
    UINT type = GetDriveTypeA(root);
    return type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR;
}

HANDLE CreateFileFor(const char* path, DWORD disposition) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE CreateFileFor(const WCHAR* path, DWORD disposition) {
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Whether an entry's folder (`path`, its `size` bytes cut there) is there:
// for a plain file entry, the folder found last is; else a search says, and
// a folder found is remembered (unzipState.knownFolder: the bytes of its path
// in its entry's form, ANSI or UTF-16). A folder entry, which makes nothing
// else, and an encrypted one, whose password gate may refuse it before its
// file is made, always look.
bool FolderIsThere(const void* path, uint32_t size, bool folderEntry) {
    UnzipState& state = unzipState;
    bool wide = state.entryWide;
    bool known = !folderEntry && !state.entryEncrypted && state.knownFolderSize == size && state.knownFolderWide == wide &&
                 MemEqual(state.knownFolder, path, size);
    state.folderFromMemory = known;
    if (known) return true;
    if (!(wide ? PathExists((const WCHAR*)path) : PathExists((const char*)path))) return false;
    MemCopy(state.knownFolder, path, size);
    state.knownFolderSize = size;
    state.knownFolderWide = wide;
    return true;
}

namespace {

using name_rules::IsSeparator;

// Copies `source` with its terminator; the length copied.
template <typename C>
int CopyCounted(C* dest, const C* source) {
    int length = 0;
    while ((dest[length] = source[length]) != '\0') ++length;
    return length;
}

char* NextCharacter(char* at) { return CharNextA(at); }
WCHAR* NextCharacter(WCHAR* at) { return at + 1; }
BOOL MakeFolder(const char* path) { return CreateDirectoryA(path, nullptr); }
BOOL MakeFolder(const WCHAR* path) { return CreateDirectoryW(path, nullptr); }
// The drive letter of a destination the user typed is an ANSI character.
bool IsValidDriveOf(const char* path) { return IsValidDrive(path); }
bool IsValidDriveOf(const WCHAR* path) {
    char letter[1] = {(char)path[0]};
    return IsValidDrive(letter);
}

// The destination folder without its trailing separators, one backslash, and
// the stored name without its leading ones; every slash becomes a backslash.
// So a destination that is a root (a lone backslash, a drive's root, a share)
// and a name that begins with separators never join into a server name, a
// device or the object name space. With no destination the name is the path
// (a rooted name was refused). A path that does not fit 260 characters is
// refused, naming the entry: it could neither be held nor created.
template <typename C>
void ComposeEntryPath(C* dest, const C* folder, const C* name) {
    int at = CopyCounted(dest, folder);
    if (at > 0) {
        // Stepped by characters: a trail byte may look like a backslash.
        at = 0;
        for (C* c = dest; *c != '\0';) {
            C* next = NextCharacter(c);
            if (!IsSeparator(*c) || next - c > 1) at = (int)(next - dest);
            c = next;
        }
        dest[at++] = '\\';
        while (IsSeparator(*name)) ++name;
    }
    at += CopyCounted(dest + at, name);
    if (at > PATH_BUFFER_SIZE - 1) ReportNamedFailure(MSG_PATH_TOO_LONG, unzipState.currentFileNameW);
    for (C* c = dest; *c != '\0'; ++c) {
        if (*c == '/') *c = '\\';
    }
}

template <typename C>
void BuildPath(C* entryPath, const C* folder) {
    C path[FOLDER_WORK_SIZE];
    ComposeEntryPath(path, folder, entryPath);
    CopyCounted(entryPath, path);
}

// The next separator or the end.
template <typename C>
C* NextSeparator(C* at) {
    while (*at != '\0' && !IsSeparator(*at)) at = NextCharacter(at);
    return at;
}

// The server and share of a UNC path, and a drive's root, are never created.
template <typename C>
C* FirstFolderName(C* path) {
    C* at = path;
    if (IsSeparator(path[0]) && IsSeparator(path[1])) {
        at = NextSeparator(path + 2);
        if (*at != '\0') at = NextSeparator(at + 1);
    }
    if (IsSeparator(*at)) ++at;
    return at;
}

template <typename C>
bool IsBareDrive(const C* path) {
    return path[0] != '\0' && path[1] == ':' && path[2] == '\0';
}

template <typename C>
void CheckDrive(C* path) {
    if (path[0] == '\0' || path[1] != ':' || IsValidDriveOf(path)) return;
    path[1] = '\0';
    ReportNamedFailure(MSG_BAD_DRIVE, path);
}

// The last component: for a file entry its file name, never made a folder.
template <typename C>
C* NamePart(C* path) {
    C* name = path;
    for (C* at = NextSeparator(path); *at != '\0'; at = NextSeparator(at + 1)) name = at + 1;
    return name;
}

// The kind comes from the stored name: carried over to a double-byte page, a
// file's name may end in a trail byte that looks like a backslash.
template <typename C>
void CreateFolders(const C* entryPath, const C* folder, bool folderEntry) {
    C path[FOLDER_WORK_SIZE];
    // A folder entry still holds its stored name; a file entry its output path.
    if (folderEntry) {
        ComposeEntryPath(path, folder, entryPath);
    } else {
        CopyCounted(path, entryPath);
    }
    C* at = FirstFolderName(path);
    C* limit = NamePart(path);
    // Most entries go into a folder that is there already, and one search
    // for it shows that its parents and its drive are there too: only a
    // folder not found is walked from the top, one search per folder. A file
    // in the folder an entry before it found needs no search at all (should
    // the folder have gone since, OpenEntryFile makes it again).
    if (at < limit) {
        limit[-1] = '\0';
        bool there = FolderIsThere(path, (uint32_t)((char*)(limit - 1) - (char*)path), folderEntry);
        limit[-1] = '\\';
        if (there) return;
    }
    CheckDrive(path);
    while (at < limit) {
        C* cut = NextSeparator(at);
        // A doubled separator names no folder; searching for the path with a
        // trailing separator would never find it.
        if (cut == at) {
            ++at;
            continue;
        }
        if (*cut == '\0') break;
        *cut = '\0';
        if (!PathExists(path) && !IsBareDrive(path) && !MakeFolder(path)) {
            ReportNamedFailure(MSG_CANT_CREATE_FOLDER, path);
        }
        *cut = '\\';
        at = cut + 1;
    }
}

enum {
    TEMPORARY_ATTEMPTS = 16,
    TEMPORARY_NAME_LENGTH = 12,  // "~", seven hexadecimal digits, ".TMP"
};

// True when `name` is `tail` as Windows compares them: ASCII letters in any
// case, trailing dots and blanks dropped.
template <typename C>
bool SameFileName(const C* name, const char* tail) {
    while (*tail != '\0' && name_rules::UpperAscii(*name) == name_rules::UpperAscii(*tail)) ++name, ++tail;
    while (*name == '.' || *name == ' ') ++name;
    return *tail == '\0' && *name == '\0';
}

// A short name of the 8.3 form, which every file system and the ANSI calls
// take, in the entry's own folder, so the rename stays on its volume. Made
// new: a name that is taken (a file, a folder, a link) is never opened, and
// the entry's own name is never used.
template <typename C>
HFILE CreateTemporaryIn(C* entryPath, C* temporary) {
    CopyCounted(temporary, entryPath);
    C* name = NamePart(temporary);
    const C* entryName = NamePart(entryPath);
    if (name - temporary + TEMPORARY_NAME_LENGTH > PATH_BUFFER_SIZE - 1) return HFILE_ERROR;
    DWORD seed = GetTickCount();
    for (int attempt = 0; attempt < TEMPORARY_ATTEMPTS; ++attempt, seed += 0x9E3779B9u) {
        char tail[TEMPORARY_NAME_LENGTH + 1];
        wsprintfA(tail, "~%07lX.TMP", seed & 0x0FFFFFFFu);
        if (SameFileName(entryName, tail)) continue;
        for (int i = 0; (name[i] = (C)tail[i]) != '\0'; ++i) {
        }
        HANDLE file = CreateFileFor(temporary, CREATE_NEW);
        if (file != INVALID_HANDLE_VALUE) return (HFILE)(INT_PTR)file;
    }
    return HFILE_ERROR;
}

}  // namespace

HFILE CreateTemporaryFile() {
    UnzipState& state = unzipState;
    HFILE file = state.entryWide ? CreateTemporaryIn(state.entryPathW, state.temporaryPathW)
                                 : CreateTemporaryIn(state.entryPath, state.temporaryPath);
    state.temporaryMade = file != HFILE_ERROR;
    return file;
}

void DiscardTemporaryFile() {
    UnzipState& state = unzipState;
    if (!state.temporaryMade) return;
    state.temporaryMade = false;
    if (state.entryWide) {
        DeleteFileW(state.temporaryPathW);
    } else {
        DeleteFileA(state.temporaryPath);
    }
}

bool BuildOutputPath() {
    UnzipState& state = unzipState;
    if (state.entryWide) {
        BuildPath(state.entryPathW, state.destFolderW);
    } else {
        BuildPath(state.entryPath, state.destFolder);
    }
    return true;
}

bool CreateEntryFolders(bool folderEntry) {
    UnzipState& state = unzipState;
    state.folderFromMemory = false;
    if (state.entryWide) {
        CreateFolders(state.entryPathW, state.destFolderW, folderEntry);
    } else {
        CreateFolders(state.entryPath, state.destFolder, folderEntry);
    }
    return true;
}

void NoteCurrentFileName() {
    UnzipState& state = unzipState;
    TextCopy(state.currentFileName, state.entryPath, PATH_BUFFER_SIZE);
    if (state.entryWide) {
        MemCopy(state.currentFileNameW, state.entryPathW, sizeof state.entryPathW);
    } else {
        WidenName(state.currentFileNameW, state.entryPath);
    }
}
