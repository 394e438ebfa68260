// Shared state of the native layer's parts: fault checks, the error code and
// the resets each part provides to NativeReset.
#pragma once
#include <string>
#include "native_control.h"

// Counts one call of `op`; true when that call must fail. A short transfer
// comes back as a non-negative *shortCount.
bool NativeFaultHits(NativeOperation op, int* shortCount = nullptr);

// Notes one call in the journal when it records.
void NativeNoteCall(const std::string& call);
bool NativeRecording();

void NativeResetFaults();
void NativeResetFiles();
void NativeResetMemory();
void NativeResetProcess();
void NativeResetShell();
void NativeResetBoxes();
void NativeResetDesktop();
void NativeResetGdi();

// Windows path of the current directory, always "X:\..." form.
const std::string& NativeCurrentDirectoryPath();
// The emulated ANSI code page's lead-byte test.
bool NativeIsLeadByte(UINT codePage, BYTE c);

// Message boxes and dialogs are popups of their owner while they run;
// GetLastActivePopup sees the innermost one.
void NativePushPopup(HWND popup, HWND owner);
void NativePopPopup();
HWND NativeNewBoxWindow();

// Case-insensitive ASCII comparison, as Windows names compare.
bool NativeSameNameIgnoringCase(const std::string& a, const std::string& b);

void NativeResetPaths();
bool NativeHostPathW(const WCHAR* windowsPath, std::string* hostPath);
bool NativeHostFolderAndNameW(const WCHAR* windowsPath, std::string* hostFolder, std::string* name);

// The ANSI page (GetACP) and UTF-16 (native_codepage.cpp). Host names are
// UTF-8; the ANSI form of a name goes to the host through UTF-16.
std::u16string NativeAnsiToWide(const char* text, size_t length);
std::string NativeWideToAnsi(const std::u16string& text, bool bestFit, bool* usedDefault, char fallback);
std::string NativeWideToHost(const std::u16string& text);
std::u16string NativeHostToWide(const std::string& text);
std::string NativeAnsiToHost(const char* text);
std::string NativeHostToAnsi(const std::string& text);
std::u16string NativeWide(const WCHAR* text);
std::string NativeUtf8(const std::u16string& text);
// What an ANSI text shows as, in UTF-8.
std::string NativeShownAnsi(const char* text);
// False on the systems whose wide file and window calls are stubs.
bool NativeHasWideCalls();
bool NativeHostFolderAndName(const char* windowsPath, std::string* hostFolder, std::string* name);
std::string NativeFullWindowsPath(const char* windowsPath);
void NativeAdvanceClock(DWORD milliseconds);
// A drawing context bound to a window (BeginPaint, GetDC); released by
// NativeReleaseWindowDC.
HDC NativeCreateWindowDC(HWND window);
void NativeReleaseWindowDC(HDC dc);
void NativeAdvanceClockForPeek();
void NativeEndProcessDesktop();
// ADVAPI32, which the image imports and so is always loaded: its handle, and
// whether a name names it.
HMODULE NativeAdvapiModule();
bool NativeNamesAdvapi(LPCSTR name);
// Handles of objects CreateFileW opened as they are (native_files.cpp):
// closed here; false for any other handle.
bool NativeCloseObject(HANDLE handle);
BOOL NativeSetFileInformationByHandle(HANDLE handle, DWORD kind, LPVOID buffer, DWORD size);
// The SID of the user the process runs as, as text.
std::string NativeUserSid();
// KERNEL32: its handle, and whether a name names it.
HMODULE NativeKernelModule();
bool NativeNamesKernel(LPCSTR name);
