// Libraries loaded at run time (only Shell32 exists) and the shell's folder
// browser, item lists and allocator, each scriptable or missing.
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <deque>
#include <map>
#include <set>
#include "native_internal.h"

namespace {

// Fixed values handed out as module handles and compared by value in GetProcAddress and
// FreeLibrary. Only SHELL_MODULE comes from Load; the other two come from NativeAdvapiModule and
// NativeKernelModule.
const uintptr_t SHELL_MODULE = 0x7c9c0000;
const uintptr_t ADVAPI_MODULE = 0x77dd0000;
const uintptr_t KERNEL_MODULE = 0x7c800000;
// First process handle that ExecuteRecorded hands out. Reset puts nextProcess back here, and each
// new handle is 4 past the last, so three runs get 0x7100, 0x7104 and 0x7108.
const uintptr_t FIRST_PROCESS = 0x7100;

// The shell's execute call: what was asked, the program that plays the
// started one, and the handles of processes it "started".
std::vector<NativeShellRun> shellRuns;
// Called synchronously by ExecuteRecorded for each run that passes its checks. Its return value
// becomes the process's exit code; with none set the code is 0.
NativeProgram program;
// Nonzero makes every execute fail with this error, even for a file that exists. The run is still
// recorded first.
DWORD shellExecuteError;
std::map<uintptr_t, DWORD> processes;  // open process handles and exit codes
uintptr_t nextProcess;

// False makes every Load fail with ERROR_MOD_NOT_FOUND, even for a shell name.
bool shellPresent;
// Names that GetProcAddress refuses for the shell module although it knows them. They are kept
// upper case so a lookup ignores the case the name was given in.
std::set<std::string> missingExports;  // upper case
std::set<std::string> missingKernelExports;  // upper case
// The process's library search: LOAD_LIBRARY_SEARCH_* flags given to
// SetDefaultDllDirectories (0: never called), and SetDllDirectoryW's folder.
DWORD defaultDllDirectories;
// Tells a null folder (false) apart from an empty one, which dllDirectory alone cannot do.
bool dllDirectorySet;
std::string dllDirectory;
// One record per Load call, found or not, in call order.
std::vector<NativeLibraryLoad> loads;
// Successful loads minus successful FreeLibrary calls. GetProcAddress serves the shell only while
// this is above zero.
int loadedCount;
// Parallel queues: NativeQueueBrowseAnswer pushes to both and SHBrowseForFolderA pops from both,
// so they always have the same length.
std::deque<std::string> browseAnswers;
std::deque<bool> browseCancels;
std::vector<NativeBrowseRecord> browseCalls;
// Blocks from ShellMalloc::Alloc not yet freed. SHGetPathFromIDListA accepts only lists found
// here.
std::set<void*> items;
bool mallocFails;
int mallocRefs;
// Counts Free calls on pointers not in items, such as a second Free of the same list.
int badFrees;

// ASCII only: bytes outside a..z, including those of 0x80 and above, stay as they are.
std::string Upper(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return out;
}

// "Shell32.dll", "SHELL32", "C:\windows\system32\shell32.dll" all name it.
bool NamesShell(LPCSTR name) {
    if (!name) return false;
    std::string n = Upper(name);
    // Only the text after the last slash or backslash is compared, so
    // "C:\windows\system32\shell32.dll" reduces to "SHELL32.DLL", while "SHELL32.DLL.BAK" still
    // fails.
    size_t slash = n.find_last_of("\\/");
    if (slash != std::string::npos) n = n.substr(slash + 1);
    return n == "SHELL32.DLL" || n == "SHELL32";
}

// Shell allocator that tracks every block it hands out in items, so tests can count outstanding
// lists and bad frees.
struct ShellMalloc : IMalloc {
    // Refuses every interface query and clears the out pointer.
    HRESULT QueryInterface(const void*, void** object) override {
        *object = nullptr;
        return E_NOTIMPL;
    }
    ULONG AddRef() override { return (ULONG)++mallocRefs; }
    // The counter stops at zero, and no call destroys the object, which is the static shellMalloc.
    ULONG Release() override { return (ULONG)(mallocRefs > 0 ? --mallocRefs : 0); }
    void* Alloc(SIZE_T size) override {
        // A zero size asks malloc for one byte, so each item gets its own pointer.
        void* p = malloc(size ? size : 1);
        items.insert(p);
        return p;
    }
    void* Realloc(void*, SIZE_T) override { return nullptr; }
    void Free(void* block) override {
        if (!block) return;
        // A block not in items, from elsewhere or already freed, is only counted and never reaches
        // free, so the C heap never sees it twice.
        if (!items.erase(block)) {
            ++badFrees;
            return;
        }
        free(block);
    }
    SIZE_T GetSize(void*) override { return 0; }
    // Reports 1 only for blocks still outstanding, 0 after Free or Reset.
    int DidAlloc(void* block) override { return items.count(block) ? 1 : 0; }
    void HeapMinimize() override {}
};

// The single allocator that SHGetMalloc returns; AddRef and Release only move mallocRefs.
ShellMalloc shellMalloc;

// Puts all state back to its start: shell present, every export found, and queues, records and
// counters empty.
void Reset() {
    shellPresent = true;
    missingExports.clear();
    missingKernelExports.clear();
    defaultDllDirectories = 0;
    dllDirectorySet = false;
    dllDirectory.clear();
    loads.clear();
    loadedCount = 0;
    browseAnswers.clear();
    browseCancels.clear();
    browseCalls.clear();
    // Blocks left over from earlier calls are freed here, so after Reset an old list pointer is
    // rejected by SHGetPathFromIDListA.
    for (void* p : items) free(p);
    items.clear();
    mallocFails = false;
    mallocRefs = 0;
    badFrees = 0;
    shellRuns.clear();
    program = nullptr;
    shellExecuteError = 0;
    processes.clear();
    nextProcess = FIRST_PROCESS;
}

BOOLEAN SystemRandom(PVOID buffer, ULONG length) {
    // True only when getrandom filled all length bytes; a short read or an error gives FALSE.
    return getrandom(buffer, length, 0) == (ssize_t)length;
}

// Both forms of the call, the texts already in UTF-8 (as the user reads them).
// The file must exist where the record says, as for the real call, which
// looks nowhere else for a full path; the program then "runs" at once.
BOOL ExecuteRecorded(NativeShellRun run, HANDLE* process) {
    struct stat st;
    // Only a regular file counts. A folder, a missing file, or a path that could not be mapped to
    // the host (hostFile empty) is not found.
    run.found = !run.hostFile.empty() && stat(run.hostFile.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    // The run is recorded before any check, so failed calls also appear in NativeShellRuns.
    shellRuns.push_back(run);
    if (shellExecuteError || !run.found) {
        // A forced error takes precedence over a file that was not found.
        SetLastError(shellExecuteError ? shellExecuteError : ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // The program plays to its end here, before the call returns, which is why a later wait never
    // blocks.
    DWORD code = program ? program(run) : 0;
    // Without SEE_MASK_NOCLOSEPROCESS no handle is made, and *process keeps whatever the caller
    // set.
    if (!(run.mask & SEE_MASK_NOCLOSEPROCESS)) return TRUE;
    uintptr_t handle = nextProcess;
    nextProcess += 4;
    // The exit code stays here until CloseHandle erases the handle.
    processes[handle] = code;
    *process = (HANDLE)handle;
    return TRUE;
}

// Its constructor calls Reset. It is defined after all the state above, so within this file those
// objects are built before Reset touches them.
struct Init {
    Init() { Reset(); }
} init;

// Records every attempt with its flags, which are not interpreted. It hands out SHELL_MODULE for a
// shell name while the shell is present.
HMODULE Load(LPCSTR name, DWORD flags) {
    NativeNoteCall(std::string("LoadLibrary ") + (name ? name : ""));
    bool found = shellPresent && NamesShell(name);
    loads.push_back(NativeLibraryLoad{name ? name : "", flags, found});
    if (!found) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Each success counts once, so every load needs its own FreeLibrary.
    ++loadedCount;
    return (HMODULE)SHELL_MODULE;
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR name) { return Load(name, 0); }
HMODULE LoadLibraryExA(LPCSTR name, HANDLE, DWORD flags) { return Load(name, flags); }

BOOL FreeLibrary(HMODULE module) {
    // Frees only the shell handle, and only while it has loads outstanding: a second FreeLibrary
    // after a single load fails with ERROR_INVALID_HANDLE.
    if ((uintptr_t)module != SHELL_MODULE || loadedCount == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    --loadedCount;
    return TRUE;
}

HMODULE NativeAdvapiModule() { return (HMODULE)ADVAPI_MODULE; }
HMODULE NativeKernelModule() { return (HMODULE)KERNEL_MODULE; }

bool NativeNamesKernel(LPCSTR name) {
    // Unlike NamesShell, no folder is stripped, so "C:\windows\system32\kernel32.dll" does not
    // match.
    std::string n = Upper(name ? name : "");
    return n == "KERNEL32.DLL" || n == "KERNEL32";
}

// Windows 8 and the updated Vista and 7: only the flags it knows.
static BOOL WINAPI SetDefaultDllDirectories(DWORD flags) {
    NativeNoteCall("SetDefaultDllDirectories " + std::to_string(flags));
    // 0x1F00 is the OR of the five LOAD_LIBRARY_SEARCH_* flags, so 0x800 passes while 0 or 0x808
    // fails. A failing call keeps the earlier value.
    if (!flags || (flags & ~(DWORD)0x1F00)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    defaultDllDirectories = flags;
    return TRUE;
}

static BOOL WINAPI SetDllDirectoryW(LPCWSTR folder) {
    std::string text = folder ? NativeUtf8(NativeWide(folder)) : "(null)";
    NativeNoteCall("SetDllDirectoryW \"" + text + "\"");
    // Always succeeds. A null folder clears the setting and is logged as "(null)".
    dllDirectorySet = folder != nullptr;
    dllDirectory = folder ? text : "";
    return TRUE;
}

static FARPROC KernelExport(const std::string& n) {
    // A hidden export is refused before the name is compared; the comparison itself is case
    // sensitive.
    if (missingKernelExports.count(Upper(n))) return nullptr;
    if (n == "SetDefaultDllDirectories") return (FARPROC)(void*)&SetDefaultDllDirectories;
    if (n == "SetDllDirectoryW") return (FARPROC)(void*)&SetDllDirectoryW;
    if (n == "SetFileInformationByHandle") return (FARPROC)(void*)&NativeSetFileInformationByHandle;
    return nullptr;
}

void NativeSetKernelExport(const char* name, bool present) {
    if (present) missingKernelExports.erase(Upper(name));
    else missingKernelExports.insert(Upper(name));
}

// A copy of the current state, not a view that follows later changes.
NativeDllSearch NativeLibrarySearch() { return NativeDllSearch{defaultDllDirectories, dllDirectorySet, dllDirectory}; }

bool NativeNamesAdvapi(LPCSTR name) {
    std::string n = Upper(name ? name : "");
    return n == "ADVAPI32.DLL" || n == "ADVAPI32";
}

// The process's token and the user it names, S-1-5-21-1000-2000-3000-1001.
const uintptr_t TOKEN_HANDLE = 0x6a00;
// The SID in its 28-byte binary form, copied verbatim after the two pointer slots of the TokenUser
// answer.
const unsigned char USER_SID[] = {1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 0xE8, 3, 0, 0, 0xD0, 7, 0, 0,
                                  0xB8, 0x0B, 0, 0, 0xE9, 3, 0, 0};

static BOOL WINAPI OpenProcessToken(HANDLE process, DWORD access, HANDLE* token) {
    // Only the handle -1 with the 8 bit set in access gets the token; anything else fails with
    // ERROR_ACCESS_DENIED.
    if (process != (HANDLE)-1 || !(access & 8)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    *token = (HANDLE)TOKEN_HANDLE;
    return TRUE;
}

// TokenUser (1) only: a pointer to the SID, its attributes, the SID after them.
static BOOL WINAPI GetTokenInformation(HANDLE token, DWORD kind, LPVOID buffer, DWORD size, DWORD* needed) {
    // Two pointer slots plus the SID: 16 + 28 = 44 bytes on a 64-bit host, 8 + 28 = 36 on a 32-bit
    // one.
    DWORD length = (DWORD)(2 * sizeof(void*) + sizeof USER_SID);
    if ((uintptr_t)token != TOKEN_HANDLE || kind != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *needed = length;
    // needed is set before this test, so a first call with size 0 learns the length and leaves the
    // buffer untouched.
    if (size < length) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // The SID pointer written into slot 0 points into the caller's own buffer, and slot 1, the
    // attributes, is zero.
    unsigned char* sid = (unsigned char*)buffer + 2 * sizeof(void*);
    memcpy(sid, USER_SID, sizeof USER_SID);
    ((void**)buffer)[0] = sid;
    ((void**)buffer)[1] = nullptr;
    return TRUE;
}

std::string NativeUserSid() { return "S-1-5-21-1000-2000-3000-1001"; }

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    // IS_INTRESOURCE keeps strcmp away from ordinals, which are not strings. Any other ADVAPI name
    // falls through to the shell check and fails there, because the module is not SHELL_MODULE.
    if ((uintptr_t)module == ADVAPI_MODULE && !IS_INTRESOURCE(name) && strcmp(name, "OpenProcessToken") == 0) {
        return (FARPROC)(void*)&OpenProcessToken;
    }
    if ((uintptr_t)module == ADVAPI_MODULE && !IS_INTRESOURCE(name) && strcmp(name, "GetTokenInformation") == 0) {
        return (FARPROC)(void*)&GetTokenInformation;
    }
    // Every string lookup on the kernel handle ends here, found or not.
    if ((uintptr_t)module == KERNEL_MODULE && !IS_INTRESOURCE(name)) {
        FARPROC proc = KernelExport(name);
        if (!proc) SetLastError(ERROR_PROC_NOT_FOUND);
        return proc;
    }
    if ((uintptr_t)module == ADVAPI_MODULE && !IS_INTRESOURCE(name) && strcmp(name, "SystemFunction036") == 0) {
        return (FARPROC)(void*)&SystemRandom;
    }
    // The shell must be loaded at least once; ordinals are refused.
    if ((uintptr_t)module != SHELL_MODULE || loadedCount == 0 || IS_INTRESOURCE(name)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    std::string n = name;
    FARPROC proc = nullptr;
    // The undecorated and the A names give the same ANSI function.
    if (n == "SHBrowseForFolder" || n == "SHBrowseForFolderA") proc = (FARPROC)(void*)&SHBrowseForFolderA;
    else if (n == "SHGetMalloc") proc = (FARPROC)(void*)&SHGetMalloc;
    else if (n == "SHGetPathFromIDList" || n == "SHGetPathFromIDListA") proc = (FARPROC)(void*)&SHGetPathFromIDListA;
    else if (n == "ShellExecuteExW") proc = (FARPROC)(void*)&ShellExecuteExW;
    else if (n == "ShellExecuteExA") proc = (FARPROC)(void*)&ShellExecuteExA;
    // Known names listed in missingExports fail just like unknown ones, so a test can take away a
    // single export.
    if (!proc || missingExports.count(Upper(n))) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return proc;
}

// An item list holding the chosen path: one item, then the terminating zero.
LPITEMIDLIST SHBrowseForFolderA(LPBROWSEINFOA info) {
    // Every call is recorded first, even when no answer is queued; a null title is kept as empty.
    browseCalls.push_back(NativeBrowseRecord{info->hwndOwner, info->lpszTitle ? info->lpszTitle : "", info->ulFlags});
    // An empty queue acts like a cancel.
    if (browseAnswers.empty()) return nullptr;
    std::string path = browseAnswers.front();
    bool cancel = browseCancels.front();
    browseAnswers.pop_front();
    browseCancels.pop_front();
    // A cancel uses up its queue entry too.
    if (cancel) return nullptr;
    // cb counts its own 2 bytes, the path and its terminator. For "C:\x", itemSize is 7 and the
    // block is 9 bytes, with the zero cb that ends the list at offsets 7 and 8.
    size_t itemSize = 2 + path.size() + 1;
    unsigned char* list = (unsigned char*)shellMalloc.Alloc(itemSize + 2);
    // cb is stored low byte first.
    list[0] = (unsigned char)itemSize;
    list[1] = (unsigned char)(itemSize >> 8);
    memcpy(list + 2, path.c_str(), path.size() + 1);
    list[itemSize] = 0;
    list[itemSize + 1] = 0;
    // The display name is the last path component cut to 259 bytes, so the caller's buffer must
    // hold MAX_PATH bytes.
    if (info->pszDisplayName) {
        size_t slash = path.find_last_of("\\/");
        std::string display = slash == std::string::npos ? path : path.substr(slash + 1);
        if (display.size() > MAX_PATH - 1) display.resize(MAX_PATH - 1);
        memcpy(info->pszDisplayName, display.c_str(), display.size() + 1);
    }
    return (LPITEMIDLIST)list;
}

HRESULT SHGetMalloc(LPMALLOC* allocator) {
    // With mallocFails set, the caller gets E_FAIL and a null allocator. Each success adds a
    // reference that the caller must Release.
    if (mallocFails) {
        *allocator = nullptr;
        return E_FAIL;
    }
    shellMalloc.AddRef();
    *allocator = &shellMalloc;
    return S_OK;
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST list, LPSTR path) {
    // Only lists still outstanding from ShellMalloc are read. Anything else, freed lists included,
    // gives FALSE and an empty path when path is not null.
    if (!list || !items.count((void*)list)) {
        if (path) path[0] = 0;
        return FALSE;
    }
    // The path text starts after the 2-byte cb, where SHBrowseForFolderA put it.
    const char* text = (const char*)list + 2;
    size_t n = strlen(text);
    // Cut to 259 bytes so text and terminator fit a MAX_PATH buffer; path must not be null on this
    // branch.
    if (n > MAX_PATH - 1) n = MAX_PATH - 1;
    memcpy(path, text, n);
    path[n] = 0;
    return TRUE;
}

void NativeSetShellPresent(bool present) { shellPresent = present; }

void NativeSetShellExport(const char* name, bool present) {
    if (present) missingExports.erase(Upper(name));
    else missingExports.insert(Upper(name));
}

const std::vector<NativeLibraryLoad>& NativeLibraryLoads() { return loads; }
int NativeLoadedLibraryCount() { return loadedCount; }

void NativeQueueBrowseAnswer(const char* path) {
    browseAnswers.push_back(path ? path : "");
    // A null path queues a cancel, and its text is kept empty.
    browseCancels.push_back(path == nullptr);
}

void NativeSetShellMallocFails(bool fails) { mallocFails = fails; }
const std::vector<NativeBrowseRecord>& NativeBrowseCalls() { return browseCalls; }
// Lists allocated and not yet freed; 0 means every list was given back.
int NativeShellItemsOutstanding() { return (int)items.size(); }
int NativeShellMallocRefs() { return mallocRefs; }
int NativeShellBadFrees() { return badFrees; }

void NativeResetShell() { Reset(); }

// Where the system has no wide calls, the wide form is a stub, as there.
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
    if (!NativeHasWideCalls()) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return FALSE;
    }
    // Null texts become empty strings; the others are converted to UTF-8.
    auto text = [](LPCWSTR t) { return t ? NativeUtf8(NativeWide(t)) : std::string(); };
    // The leading true is what sets this record apart from the ANSI form's, which passes false.
    NativeShellRun run{true, info->fMask, info->hwnd, text(info->lpVerb), text(info->lpFile),
                       text(info->lpParameters), text(info->lpDirectory), info->nShow, false, "", ""};
    // A path that cannot be mapped leaves hostFile empty, which ExecuteRecorded then reports as
    // not found.
    if (info->lpFile && !NativeHostPathW(info->lpFile, &run.hostFile)) run.hostFile.clear();
    if (info->lpDirectory && !NativeHostPathW(info->lpDirectory, &run.hostDirectory)) run.hostDirectory.clear();
    // Cleared first, so a failure or a call without SEE_MASK_NOCLOSEPROCESS returns a null handle.
    info->hProcess = nullptr;
    return ExecuteRecorded(run, &info->hProcess);
}

BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info) {
    auto text = [](LPCSTR t) { return t ? NativeShownAnsi(t) : std::string(); };
    NativeShellRun run{false, info->fMask, info->hwnd, text(info->lpVerb), text(info->lpFile),
                       text(info->lpParameters), text(info->lpDirectory), info->nShow, false, "", ""};
    if (info->lpFile && !NativeHostPath(info->lpFile, &run.hostFile)) run.hostFile.clear();
    if (info->lpDirectory && !NativeHostPath(info->lpDirectory, &run.hostDirectory)) run.hostDirectory.clear();
    info->hProcess = nullptr;
    return ExecuteRecorded(run, &info->hProcess);
}

// The programs "run" inside ShellExecuteEx, so they have ended by the time
// anyone waits.
DWORD WaitForSingleObject(HANDLE object, DWORD) {
    // The timeout is ignored: any handle still in processes is reported as signalled at once.
    if (!processes.count((uintptr_t)object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return WAIT_OBJECT_0;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD code) {
    // The code is what the played program returned, or 0 when none was set.
    auto it = processes.find((uintptr_t)process);
    if (it == processes.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *code = it->second;
    return TRUE;
}

BOOL CloseHandle(HANDLE object) {
    // The token handle closes every time. Other objects go to NativeCloseObject first, then to the
    // process handles, which close only once, so a second close fails.
    if ((uintptr_t)object == TOKEN_HANDLE || NativeCloseObject(object)) return TRUE;
    if (!processes.erase((uintptr_t)object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

void NativeSetProgram(NativeProgram played) { program = played; }
void NativeSetShellExecuteError(DWORD error) { shellExecuteError = error; }
const std::vector<NativeShellRun>& NativeShellRuns() { return shellRuns; }
// Process handles not yet closed.
int NativeOpenProcessCount() { return (int)processes.size(); }
