// Choosing and checking the destination folder. The folder is made, when
// missing, by entry extraction; here only its text is chosen and checked.
#include "ui/dest_folder.h"
#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "launch/messages.h"
#include "launch/text_util.h"
#include "ui/main_dialog.h"
#include "ui/shown_names.h"

namespace {

const char TEXT_UNSUPPORTED_FOLDER[] =
    "The selected folder contains unsupported\ncharacters, please choose a different folder.";

// A value that does not fit the buffer is passed over: the read then reports
// the size it needs and leaves nothing usable behind.
bool ReadTempVariable(const char* name, char* work) {
    // With a buffer of ENV_READ_SIZE, a result at or above that size is the length needed rather
    // than the length read, and 0 means unset or empty.
    DWORD length = GetEnvironmentVariableA(name, work, ENV_READ_SIZE);
    if (length == 0 || length >= ENV_READ_SIZE) return false;
    return work[0] != 0 && !HasUnsupportedChars(work);
}

// Sets `exists` when the name matches anything, but returns true only for a directory, so a plain
// file with that name gives exists true and a false result.
bool IsExistingFolder(const char* path, bool* exists) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    *exists = search != INVALID_HANDLE_VALUE;
    if (!*exists) return false;
    FindClose(search);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool WindowsTempFolder(char* work) {
    UINT length = GetWindowsDirectoryA(work, WINDOWS_DIR_READ_SIZE);
    if (length == 0 || length >= WINDOWS_DIR_READ_SIZE) return false;
    // Adds a separator unless the directory already ends in one, so that the name from MSG_TEMP is
    // appended as a subfolder.
    if (work[length - 1] != '\\' && work[length - 1] != '/') work[length++] = '\\';
    CopyBounded(work + length, TEMP_WORK_SIZE - length, GetMessage(MSG_TEMP));
    bool exists;
    bool usable = IsExistingFolder(work, &exists);
    // An existing entry that is not a folder is not replaced; only a missing name is created.
    if (!exists) usable = CreateDirectoryA(work, nullptr) != 0;
    return usable && !HasUnsupportedChars(work);
}

}  // namespace

void InitialFolder(HWND dialog) {
    char* folder = unzipState.destFolder;
    if (folder[0] == 0) {
        DefaultTempFolder(folder);
    } else if (folder[0] == '.' && folder[1] == 0) {
        char current[PATH_BUFFER_SIZE];
        DWORD length = GetCurrentDirectoryA(PATH_BUFFER_SIZE, current);
        if (length != 0 && length < PATH_BUFFER_SIZE) CopyBounded(folder, PATH_BUFFER_SIZE, current);
    }
    SetDlgItemTextA(dialog, IDC_FOLDER_EDIT, folder);
}

bool DefaultTempFolder(char* destination) {
    char work[TEMP_WORK_SIZE];
    // Short-circuits: TEMP is read only when TMP fails, and the Windows folder is tried only when
    // both fail.
    if (!ReadTempVariable("TMP", work) && !ReadTempVariable("TEMP", work) &&
        !WindowsTempFolder(work)) {
        return false;
    }
    TrimFinalBackslash(work);
    CopyBounded(destination, PATH_BUFFER_SIZE, work);
    return true;
}

void TrimFinalBackslash(char* folder) {
    int length = static_cast<int>(TextLength(folder));
    // Worked cases: "C:\" (length 3, ':' before the backslash) and "\\" (length 2) are kept, while
    // "C:\DATA\" becomes "C:\DATA".
    if (length <= 2 || folder[length - 1] != '\\') return;
    char before = folder[length - 2];
    if (before == '\\' || before == ':') return;
    folder[length - 1] = 0;
}

bool HasUnsupportedChars(const char* text) {
    if (!text) return false;
    for (const char* cursor = text; *cursor;) {
        const char* next = CharNextA(cursor);
        // A pointer that did not advance would loop forever, so the walk stops there.
        if (next == cursor) break;
        // Only multibyte characters are checked; a single-byte slash or backslash is an ordinary
        // path separator.
        if (next - cursor > 1) {
            for (const char* byte = cursor; byte < next; ++byte) {
                if (*byte == '/' || *byte == '\\') return true;
            }
        }
        cursor = next;
    }
    return false;
}

bool AcceptDestination(HWND dialog) {
    const char* problem = nullptr;
    if (unzipState.destFolder[0] == 0) {
        problem = GetMessage(MSG_NO_FOLDER);
    } else if (HasUnsupportedChars(unzipState.destFolder)) {
        problem = TEXT_UNSUPPORTED_FOLDER;
    }
    if (!problem) return true;
    ShowAnsiBox(dialog, problem, MB_OK | MB_ICONERROR);
    return false;
}

void BrowseForDestination(HWND dialog) {
    // Without any one of the three shell functions held in launchState, the command does nothing.
    if (!launchState.browseForFolder || !launchState.getMalloc || !launchState.getPathFromIDList) {
        return;
    }
    LPMALLOC allocator = nullptr;
    if (launchState.getMalloc(&allocator) != S_OK) return;
    char displayName[BROWSE_NAME_SIZE];
    BROWSEINFOA browse = {};
    browse.hwndOwner = dialog;
    browse.pszDisplayName = displayName;
    browse.lpszTitle = GetMessage(MSG_BROWSE_TITLE);
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS;
    LPITEMIDLIST chosen = launchState.browseForFolder(&browse);
    if (chosen) {
        // The path is written straight into destFolder, and the edit box is updated only when the
        // conversion succeeds.
        if (launchState.getPathFromIDList(chosen, unzipState.destFolder)) {
            SetDlgItemTextA(dialog, IDC_FOLDER_EDIT, unzipState.destFolder);
        }
        // The item list is freed through the shell's allocator. The allocator reference is
        // released afterwards, even when nothing was chosen.
        allocator->Free(chosen);
    }
    allocator->Release();
}
