// Where the image's libraries come from: the system folder only. A download
// lies in a folder anyone may have put a DLL into, under a name the system
// loads by name (the shell library's own imports, what the shell loads to
// start a program), and that folder is also the current one.
#include "launch/launch_state.h"
#include "launch/text_util.h"

namespace {

typedef BOOL(WINAPI* SetDefaultDllDirectoriesProc)(DWORD);
typedef BOOL(WINAPI* SetDllDirectoryProc)(LPCWSTR);

enum { SEARCH_SYSTEM32 = 0x800 };  // LOAD_LIBRARY_SEARCH_SYSTEM32

// What the shell library imports by name on the systems whose search cannot
// be restricted: loaded first from the system folder, they are found loaded.
const char PRELOADED[] = "comctl32.dll\0shlwapi.dll\0";

}  // namespace

FARPROC KernelProc(const char* name) { return GetProcAddress(GetModuleHandleA("kernel32.dll"), name); }

HMODULE LoadSystemLibrary(const char* name) {
    char path[MAX_PATH + 16];
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    path[length] = '\\';
    TextCopy(path + length + 1, name, 15);
    return LoadLibraryA(path);
}

void RestrictLibrarySearch() {
    // Windows 8, and 7 and Vista with their loader update: the system
    // folder alone. XP SP1 on: at least the current folder goes.
    SetDefaultDllDirectoriesProc setDefault = reinterpret_cast<SetDefaultDllDirectoriesProc>(
        reinterpret_cast<void (*)()>(KernelProc("SetDefaultDllDirectories")));
    SetDllDirectoryProc setDirectory =
        reinterpret_cast<SetDllDirectoryProc>(reinterpret_cast<void (*)()>(KernelProc("SetDllDirectoryW")));
    bool restricted = setDefault && setDefault(SEARCH_SYSTEM32);
    static const WCHAR none[1] = {0};
    if (setDirectory) setDirectory(none);
    if (restricted) return;
    for (const char* name = PRELOADED; *name; name += TextLength(name) + 1) LoadSystemLibrary(name);
}
