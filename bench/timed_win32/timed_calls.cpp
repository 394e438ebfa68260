// The counters of the timed twin: each wrapped call adds the time it took to
// its group. At the exit the totals go to the file named by the environment
// variable SFX_CALL_TIMES, one line per group: name, microseconds, calls;
// then one line per kind of file call the per-entry figures count ("count-"
// and the kind, 0, calls).
// Compiled with the real Win32 header, so these call the system itself.
#include "../../src/platform/win32/platform.h"

namespace {

// The file calls in four kinds, so that the split can say which of them the
// time goes to.
enum Group { GROUP_OPEN, GROUP_DATA, GROUP_SEARCH, GROUP_TIME, GROUP_PUMP, GROUP_DISPLAY, GROUPS };
const char* const GROUP_NAMES[GROUPS] = {"open", "data", "search", "time", "pump", "display"};

LONGLONG ticks[GROUPS];
DWORD calls[GROUPS];

// The file calls an entry may cost, counted by kind: files created, searches
// (a first find; the next finds and the close go with it), folders made,
// attribute calls, file times set.
enum Kind { KIND_CREATE, KIND_SEARCH, KIND_FOLDER, KIND_ATTRIBUTES, KIND_TIME, KINDS, KIND_NONE = KINDS };
const char* const KIND_NAMES[KINDS] = {"count-create", "count-search", "count-folder", "count-attributes",
                                       "count-time"};
DWORD kindCalls[KINDS];

LONGLONG Now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

// Times one call of the system into its group.
template <typename F>
auto Timed(Group group, F call, Kind kind = KIND_NONE) -> decltype(call()) {
    LONGLONG start = Now();
    auto result = call();
    ticks[group] += Now() - start;
    ++calls[group];
    if (kind != KIND_NONE) ++kindCalls[kind];
    return result;
}

void WriteTimes() {
    char path[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("SFX_CALL_TIMES", path, sizeof path);
    if (length == 0 || length >= sizeof path) return;
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    for (int g = 0; g < GROUPS; ++g) {
        char line[80];
        DWORD micros = (DWORD)(ticks[g] * 1000000 / frequency.QuadPart);
        int n = wsprintfA(line, "%s %lu %lu\n", GROUP_NAMES[g], (unsigned long)micros, (unsigned long)calls[g]);
        DWORD written;
        WriteFile(file, line, (DWORD)n, &written, nullptr);
    }
    for (int k = 0; k < KINDS; ++k) {
        char line[80];
        int n = wsprintfA(line, "%s 0 %lu\n", KIND_NAMES[k], (unsigned long)kindCalls[k]);
        DWORD written;
        WriteFile(file, line, (DWORD)n, &written, nullptr);
    }
    CloseHandle(file);
}

}  // namespace

HFILE WINAPI TimedLopen(LPCSTR path, int mode) { return Timed(GROUP_OPEN, [&] { return _lopen(path, mode); }); }
HFILE WINAPI TimedLcreat(LPCSTR path, int attributes) {
    return Timed(GROUP_OPEN, [&] { return _lcreat(path, attributes); }, KIND_CREATE);
}
UINT WINAPI TimedLread(HFILE file, LPVOID buffer, UINT count) {
    return Timed(GROUP_DATA, [&] { return _lread(file, buffer, count); });
}
UINT WINAPI TimedLwrite(HFILE file, LPCCH buffer, UINT count) {
    return Timed(GROUP_DATA, [&] { return _lwrite(file, buffer, count); });
}
LONG WINAPI TimedLlseek(HFILE file, LONG offset, int origin) {
    return Timed(GROUP_DATA, [&] { return _llseek(file, offset, origin); });
}
HFILE WINAPI TimedLclose(HFILE file) { return Timed(GROUP_OPEN, [&] { return _lclose(file); }); }
HANDLE WINAPI TimedFindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
    return Timed(GROUP_SEARCH, [&] { return FindFirstFileA(pattern, data); }, KIND_SEARCH);
}
BOOL WINAPI TimedFindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data) {
    return Timed(GROUP_SEARCH, [&] { return FindNextFileA(find, data); });
}
BOOL WINAPI TimedFindClose(HANDLE find) { return Timed(GROUP_SEARCH, [&] { return FindClose(find); }); }
BOOL WINAPI TimedCreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security) {
    return Timed(GROUP_SEARCH, [&] { return CreateDirectoryA(path, security); }, KIND_FOLDER);
}
HANDLE WINAPI TimedCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD attributes, HANDLE templateFile) {
    return Timed(
        GROUP_OPEN, [&] { return CreateFileA(path, access, share, security, disposition, attributes, templateFile); },
        KIND_CREATE);
}
HANDLE WINAPI TimedCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD attributes, HANDLE templateFile) {
    return Timed(
        GROUP_OPEN, [&] { return CreateFileW(path, access, share, security, disposition, attributes, templateFile); },
        KIND_CREATE);
}
HANDLE WINAPI TimedFindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    return Timed(GROUP_SEARCH, [&] { return FindFirstFileW(pattern, data); }, KIND_SEARCH);
}
BOOL WINAPI TimedCreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
    return Timed(GROUP_SEARCH, [&] { return CreateDirectoryW(path, security); }, KIND_FOLDER);
}
DWORD WINAPI TimedGetFileAttributesA(LPCSTR path) {
    return Timed(GROUP_SEARCH, [&] { return GetFileAttributesA(path); }, KIND_ATTRIBUTES);
}
DWORD WINAPI TimedGetFileAttributesW(LPCWSTR path) {
    return Timed(GROUP_SEARCH, [&] { return GetFileAttributesW(path); }, KIND_ATTRIBUTES);
}
BOOL WINAPI TimedSetFileAttributesA(LPCSTR path, DWORD attributes) {
    return Timed(GROUP_SEARCH, [&] { return SetFileAttributesA(path, attributes); }, KIND_ATTRIBUTES);
}
BOOL WINAPI TimedSetFileAttributesW(LPCWSTR path, DWORD attributes) {
    return Timed(GROUP_SEARCH, [&] { return SetFileAttributesW(path, attributes); }, KIND_ATTRIBUTES);
}
BOOL WINAPI TimedSetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access, const FILETIME* write) {
    return Timed(GROUP_TIME, [&] { return SetFileTime(file, creation, access, write); }, KIND_TIME);
}
BOOL WINAPI TimedPeekMessageA(LPMSG msg, HWND window, UINT low, UINT high, UINT remove) {
    return Timed(GROUP_PUMP, [&] { return PeekMessageA(msg, window, low, high, remove); });
}
BOOL WINAPI TimedTranslateMessage(const MSG* msg) { return Timed(GROUP_PUMP, [&] { return TranslateMessage(msg); }); }
LRESULT WINAPI TimedDispatchMessageA(const MSG* msg) {
    return Timed(GROUP_PUMP, [&] { return DispatchMessageA(msg); });
}
BOOL WINAPI TimedInvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    return Timed(GROUP_DISPLAY, [&] { return InvalidateRect(window, rect, erase); });
}
BOOL WINAPI TimedUpdateWindow(HWND window) { return Timed(GROUP_DISPLAY, [&] { return UpdateWindow(window); }); }
LRESULT WINAPI TimedSendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    return Timed(GROUP_DISPLAY, [&] { return SendDlgItemMessageA(dialog, id, message, wParam, lParam); });
}
BOOL WINAPI TimedSetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    return Timed(GROUP_DISPLAY, [&] { return SetDlgItemTextA(dialog, id, text); });
}

BOOL WINAPI TimedSetWindowTextW(HWND window, LPCWSTR text) {
    return Timed(GROUP_DISPLAY, [&] { return SetWindowTextW(window, text); });
}

void WINAPI TimedExitProcess(UINT code) {
    WriteTimes();
    ExitProcess(code);
}
