// Platform header of the benchmark's timed twin: the real Win32 API, with the
// stub's file calls, its message pump and its meter and status updates sent
// through counters of the time they take (timed_calls.cpp). Only the
// benchmark builds with this folder first on the include path; the product
// and its twin never see it.
#pragma once
#include "../../src/platform/win32/platform.h"

// Each wrapper takes the same parameters as the system call it stands for, returns its result, and
// adds its time to one group in timed_calls.cpp; that file includes only the real header, so its
// own calls reach the system, not these names.
HFILE WINAPI TimedLopen(LPCSTR path, int mode);
HFILE WINAPI TimedLcreat(LPCSTR path, int attributes);
UINT WINAPI TimedLread(HFILE file, LPVOID buffer, UINT count);
UINT WINAPI TimedLwrite(HFILE file, LPCCH buffer, UINT count);
LONG WINAPI TimedLlseek(HFILE file, LONG offset, int origin);
HFILE WINAPI TimedLclose(HFILE file);
// The find calls time into the search group, but only the first find counts as a search; the next
// finds and the close add time without a count.
HANDLE WINAPI TimedFindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
BOOL WINAPI TimedFindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
BOOL WINAPI TimedFindClose(HANDLE find);
BOOL WINAPI TimedCreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
// Both file creations count as creates and time into the open group, as _lcreat does.
HANDLE WINAPI TimedCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD attributes, HANDLE templateFile);
HANDLE WINAPI TimedCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD attributes, HANDLE templateFile);
HANDLE WINAPI TimedFindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
BOOL WINAPI TimedCreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
// Attribute reads and writes count as attribute calls but time into the search group, beside
// folder creation.
DWORD WINAPI TimedGetFileAttributesA(LPCSTR path);
DWORD WINAPI TimedGetFileAttributesW(LPCWSTR path);
BOOL WINAPI TimedSetFileAttributesA(LPCSTR path, DWORD attributes);
BOOL WINAPI TimedSetFileAttributesW(LPCWSTR path, DWORD attributes);
BOOL WINAPI TimedSetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access, const FILETIME* write);
// Message pump calls time into the pump group and count no file kind.
BOOL WINAPI TimedPeekMessageA(LPMSG msg, HWND window, UINT low, UINT high, UINT remove);
BOOL WINAPI TimedTranslateMessage(const MSG* msg);
LRESULT WINAPI TimedDispatchMessageA(const MSG* msg);
// Window and dialog updates time into the display group.
BOOL WINAPI TimedInvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL WINAPI TimedUpdateWindow(HWND window);
LRESULT WINAPI TimedSendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI TimedSetDlgItemTextA(HWND dialog, int id, LPCSTR text);
BOOL WINAPI TimedSetWindowTextW(HWND window, LPCWSTR text);
// Writes the totals to the file named by SFX_CALL_TIMES and then exits, so figures appear only
// when the program ends through ExitProcess.
DECLSPEC_NORETURN void WINAPI TimedExitProcess(UINT code);

// From here on every file including this header calls the wrappers under the system's names; these
// names need no #undef first.
#define _lopen TimedLopen
#define _lcreat TimedLcreat
#define _lread TimedLread
#define _lwrite TimedLwrite
#define _llseek TimedLlseek
#define _lclose TimedLclose
#define FindFirstFileA TimedFindFirstFileA
#define FindNextFileA TimedFindNextFileA
#define FindClose TimedFindClose
#define CreateDirectoryA TimedCreateDirectoryA
#undef CreateFileA
#define CreateFileA TimedCreateFileA
#undef CreateFileW
#define CreateFileW TimedCreateFileW
#undef FindFirstFileW
#define FindFirstFileW TimedFindFirstFileW
#undef CreateDirectoryW
#define CreateDirectoryW TimedCreateDirectoryW
#undef GetFileAttributesA
#define GetFileAttributesA TimedGetFileAttributesA
#undef GetFileAttributesW
#define GetFileAttributesW TimedGetFileAttributesW
#undef SetFileAttributesA
#define SetFileAttributesA TimedSetFileAttributesA
#undef SetFileAttributesW
#define SetFileAttributesW TimedSetFileAttributesW
#define SetFileTime TimedSetFileTime
#define PeekMessageA TimedPeekMessageA
#define TranslateMessage TimedTranslateMessage
#define DispatchMessageA TimedDispatchMessageA
#define InvalidateRect TimedInvalidateRect
#define UpdateWindow TimedUpdateWindow
#define SendDlgItemMessageA TimedSendDlgItemMessageA
#define SetDlgItemTextA TimedSetDlgItemTextA
#undef SetWindowTextW
#define SetWindowTextW TimedSetWindowTextW
#define ExitProcess TimedExitProcess
