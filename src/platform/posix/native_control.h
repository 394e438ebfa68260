// The test-facing side of the native platform layer: set up the emulated
// world (drives, process facts, registry, shell), script the desktop, inject
// faults, run the stub, and inspect what it did. Stub code never includes this.
#pragma once
#include <functional>
#include <string>
#include <vector>
#include "platform.h"

// ---------------------------------------------------------------------------
// The whole emulation back to its defaults: files and windows closed, drives
// unmapped, scripts and records cleared, faults removed. Also resets the
// stub's process-wide states when the stub is linked in.
void NativeReset();

// ---------------------------------------------------------------------------
// Sandbox file system. Windows paths (either separator, drive-relative,
// relative to the emulated current directory, or UNC through a mapped share)
// are resolved lexically, ".." included, inside the drive they name, so no
// path can leave a mapped root. Name lookup is case-sensitive (the host's),
// unlike Windows; as in Windows, trailing dots and spaces of the final name
// are dropped. Device names (CON, NUL, ...) are plain files here.
bool NativeMapDrive(char letter, const char* hostFolder);
void NativeUnmapDrive(char letter);
void NativeSetDriveType(char letter, UINT type);          // A: and B: default to removable
void NativeSetVolumeLabel(char letter, const char* label); // may change at any time
void NativeSetVolumeSerial(char letter, DWORD serial);
void NativeSetMediaPresent(char letter, bool present);    // no disk: volume queries fail
bool NativeMapShare(const char* server, const char* share, const char* hostFolder);
// The host path a Windows path resolves to; false when it names no mapped place
// or holds a character Windows refuses in names. Host names are UTF-8: an
// ANSI path is read through the code page (NativeSetCodePage), so a name in
// UTF-8 bytes given to an ANSI call comes out garbled here as on Windows.
bool NativeHostPath(const char* windowsPath, std::string* hostPath);
// Times given to SetFileTime for a host path, creation time included (the host
// cannot store it); false when none were set.
bool NativeFileTimes(const std::string& hostPath, FILETIME* creation, FILETIME* access,
                     FILETIME* write);
int NativeOpenFileCount();         // HFILEs, objects and find handles still open
// Another process at work: `hook` runs whenever a file call has resolved its
// path (a search: the folder's host path, "/" and the pattern), before the
// call acts; its own file calls do not run it again.
void NativeSetPathHook(std::function<void(const std::string& hostPath)> hook);
// That process renames a host path, as Windows lets it only when nothing in
// it is held open without FILE_SHARE_DELETE (false then, and nothing moves).
bool NativeMoveAside(const std::string& hostPath, const std::string& newHostPath);
// The access list a folder was made with by CreateDirectoryW, as
// "D:P(A;OICI;FA;;;SID)" ("" for none). A protected list allowing only the
// process's user (NativeUserSid) makes a host folder of mode 0700.
std::string NativeFolderSecurity(const std::string& hostPath);
std::string NativeUserSid();
// Files opened from now on for reading only are served from 64 KiB pieces
// read ahead, instead of one host read per _lread (the default, as on Windows).
void NativeSetReadAhead(bool on);
void NativeSetTimeZoneBias(LONG minutes);  // UTC = local + bias; default 0

// ---------------------------------------------------------------------------
// Fault injection: fail the nth call (1-based) of an operation, or every call
// from the nth on. A short read or write moves `shortCount` bytes and reports
// that count instead of failing.
enum NativeOperation {
    NATIVE_OP_OPEN,        // _lopen
    NATIVE_OP_CREATE,      // _lcreat, CreateFileA and CreateFileW
    NATIVE_OP_READ,        // _lread
    NATIVE_OP_WRITE,       // _lwrite
    NATIVE_OP_SEEK,        // _llseek
    NATIVE_OP_CLOSE,       // _lclose
    NATIVE_OP_MKDIR,       // CreateDirectoryA
    NATIVE_OP_ALLOC,       // GlobalAlloc and LocalAlloc
    NATIVE_OP_SETTIME,     // SetFileTime
    NATIVE_OP_FIND,        // FindFirstFileA
    NATIVE_OP_FONT,        // CreateFontA and CreateFontIndirectA
    NATIVE_OP_TIMER,       // SetTimer
    NATIVE_OP_DIALOG,      // DialogBoxIndirectParamA: the dialog cannot be created (-1)
    NATIVE_OP_MOVE,        // MoveFileExA, MoveFileExW and MoveFileA
    NATIVE_OP_COUNT,
};
void NativeFailCall(NativeOperation op, int nth, bool fromThenOn = false, int shortCount = -1);
void NativeClearFaults();
int NativeCallCount(NativeOperation op);  // calls made since the last reset

// The call journal: while it records, every _lread, _lwrite and _llseek (with
// the count asked and the result), every PeekMessageA and every UpdateWindow
// is noted in order, as "read 2048 2048", "write 100 -1", "seek 16 1 4096",
// "peek", "update"; so are the calls that decide where libraries come from:
// "SetDefaultDllDirectories 2048", "SetDllDirectoryW \"\"", "LoadLibrary NAME",
// "SetCurrentDirectory PATH". Starting clears what an earlier recording left.
void NativeRecordCalls(bool on);
const std::vector<std::string>& NativeRecordedCalls();

// ---------------------------------------------------------------------------
// Process facts.
void NativeSetCommandLine(const char* commandLine);
// The command line in UTF-8 as the process gets it in UTF-16; its ANSI form
// (GetCommandLineA) has "?" for what the code page lacks.
void NativeSetCommandLineW(const char* utf8);
void NativeSetModulePath(const char* windowsPath);
void NativeSetVersion(DWORD versionWord);          // default 0x1DB10106
void NativeSetCodePage(UINT ansiCodePage);          // default 1252
void NativeSetEnvironment(const char* name, const char* value);  // null value removes
// A value in UTF-8 as the process gets it in UTF-16 (GetEnvironmentVariableW);
// its ANSI form has what the code page best fits for the rest.
void NativeSetEnvironmentW(const char* name, const char* utf8);
void NativeSetWindowsDirectory(const char* path);   // default C:\windows
void NativeSetSystemDirectory(const char* path);    // default C:\windows\system32
void NativeSetCurrentDirectory(const char* windowsPath);
std::string NativeCurrentDirectory();
void NativeSetRegistryValue(const char* classesRootKey, const char* value);  // null removes
void NativeSetKeyDown(int virtualKey, bool down);
void NativeSetScreenSize(int width, int height);    // default 1024 x 768
void NativeSetLogPixelsY(int dpi);                  // default 96
UINT NativeErrorMode();                             // last SetErrorMode value

// Reads an image file, copies its configuration block (found by its marker)
// into the stub's sfxConfigBlock as the loader would, and sets the module
// path. False when the file cannot be read or holds no marker.
bool NativeLoadImage(const char* hostPath, const char* windowsPath);

// Runs the stub's ProgramEntry; ExitProcess comes back here. Returns the exit
// code (-1 when ProgramEntry returned without ExitProcess). The process's
// windows, timers and queue end with it; its open files stay open (counted by
// NativeOpenFileCount) until NativeReset.
int NativeRunProgram();
// The same with the entry given: referencing ProgramEntry links the stub in.
int NativeRunProgram(void (*entry)());
// Runs `body` with ExitProcess caught; true when ExitProcess ended it, with
// the code in *exitCode.
bool NativeCatchExit(const std::function<void()>& body, UINT* exitCode);

struct NativeExecRecord {
    std::string commandLine;
    UINT show;
};
const std::vector<NativeExecRecord>& NativeExecutions();
void NativeSetWinExecResult(UINT result);  // default 33

// ---------------------------------------------------------------------------
// Shell32 as loaded through LoadLibraryA. Each export can be missing.
struct NativeLibraryLoad {
    std::string name;
    DWORD flags;  // LoadLibraryExA flags; 0 for LoadLibraryA
    bool loaded;
};
void NativeSetShellPresent(bool present);
// KERNEL32's exports that older systems lack, found through GetProcAddress:
// SetDefaultDllDirectories, SetDllDirectoryW, SetFileInformationByHandle.
// All present by default.
void NativeSetKernelExport(const char* name, bool present);
struct NativeDllSearch {
    DWORD defaultDirectories;  // SetDefaultDllDirectories' flags; 0: never set
    bool directorySet;         // SetDllDirectoryW called with a folder ("" too)
    std::string directory;
};
NativeDllSearch NativeLibrarySearch();
void NativeSetShellExport(const char* name, bool present);
const std::vector<NativeLibraryLoad>& NativeLibraryLoads();
int NativeLoadedLibraryCount();  // loads not yet freed
struct NativeBrowseRecord {
    HWND owner;
    std::string title;
    UINT flags;
};
// Answers of the folder browser in order: a Windows path, or null for Cancel.
// With none queued the browser is cancelled.
void NativeQueueBrowseAnswer(const char* windowsPath);
void NativeSetShellMallocFails(bool fails);
const std::vector<NativeBrowseRecord>& NativeBrowseCalls();
int NativeShellItemsOutstanding();   // item lists handed out and not freed
int NativeShellMallocRefs();         // allocator references not released
int NativeShellBadFrees();           // frees of pointers the allocator never gave

// The shell's execute call (ShellExecuteExW, and ShellExecuteExA on a system
// without wide calls). Nothing is run: the call is recorded, with its texts
// in UTF-8 and where the file and folder lie on the host, and fails with
// ERROR_FILE_NOT_FOUND when the file is not there. Otherwise the program set
// here plays the started program (it may write in the working folder or hold
// a file open) and its result is the process's exit code; without one the
// process ends with 0.
struct NativeShellRun {
    bool wide;
    ULONG mask;
    HWND owner;
    std::string verb, file, parameters, directory;
    int show;
    bool found;
    std::string hostFile, hostDirectory;
};
using NativeProgram = std::function<DWORD(const NativeShellRun&)>;
void NativeSetProgram(NativeProgram program);
void NativeSetShellExecuteError(DWORD error);  // 0 (the default): it starts
const std::vector<NativeShellRun>& NativeShellRuns();
int NativeOpenProcessCount();  // process handles not closed

// ---------------------------------------------------------------------------
// Message boxes.
struct BoxRecord {
    std::string text;
    std::string caption;
    UINT type;
    HWND owner;
    int answer;
    bool scripted;  // answered by the script, not by the default button
    HWND dialog;    // the innermost dialog running when the box showed, or null
    std::string shown;  // the text as the user reads it, in UTF-8 (text: its ANSI form)
    UINT Buttons() const { return type & MB_TYPEMASK; }
    UINT Icon() const { return type & MB_ICONMASK; }
};
// Answers in order. With none queued and no handler, a box gets its default
// button and counts as unscripted.
void NativeQueueAnswer(int answer);
// A handler sees every box first and may change the world (swap a disk);
// returning 0 falls back to the queue or the default button.
void NativeSetBoxHandler(std::function<int(const BoxRecord&)> handler);
const std::vector<BoxRecord>& NativeBoxes();
int NativeUnscriptedBoxes();
int NativeInvalidAnswers();  // scripted answers that the box has no button for
int NativeDefaultAnswer(UINT type);

// ---------------------------------------------------------------------------
// The desktop: windows are records; dialogs run a message loop over a
// posted-message queue and scripted events, with a virtual clock for timers.
enum NativeEventKind {
    NATIVE_EVENT_COMMAND,   // the user clicks control `id` (IDOK/IDCANCEL also without a control)
    NATIVE_EVENT_SET_TEXT,  // the user types `text` into edit `id` (its limit applies)
    NATIVE_EVENT_TIMER,     // timer `id` of the dialog fires now
    NATIVE_EVENT_MESSAGE,   // posts message/wParam/lParam to control `id` (0: the dialog)
    NATIVE_EVENT_CALL,      // runs `call` with the dialog
};
struct NativeEvent {
    NativeEventKind kind;
    int id;
    std::string text;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::function<void(HWND dialog)> call;
    int delay;  // pump events: PeekMessageA calls to let pass first
};
NativeEvent NativeCommand(int id);
NativeEvent NativeTypeText(int id, const char* text);
NativeEvent NativeTimerTick(int id);
NativeEvent NativeMessageTo(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
NativeEvent NativeCall(std::function<void(HWND dialog)> call);
// Events for the innermost running dialog's loop, taken one per idle step.
void NativeQueueDialogEvent(const NativeEvent& event);
// Events seen through PeekMessageA (the stub's own pump), aimed at the
// innermost running dialog.
void NativeQueuePumpEvent(const NativeEvent& event);
// Called at every PeekMessageA, before the queue is looked at.
void NativeSetPumpHook(std::function<void(int peekCount)> hook);
void NativeSetPeekClockStep(DWORD milliseconds);  // virtual time per PeekMessageA; default 0

struct NativeDialogRecord {
    HWND dialog;
    HWND owner;
    std::string title;
    INT_PTR result;
    bool closedUnscripted;  // nothing was scripted: the loop sent IDCANCEL itself
    bool stuck;             // the dialog ignored that too and was ended with -1
};
const std::vector<NativeDialogRecord>& NativeDialogs();
HWND NativeInnermostDialog();

// Window inspection (works while the window exists).
struct NativeWindowInfo {
    HWND handle;
    HWND parent;
    int id;
    std::string className;
    std::string text;
    DWORD style;
    bool enabled;
    bool visible;
    int check;
    HFONT font;
    int textLimit;
    RECT rect;  // in screen coordinates
    std::string shown;  // the text as the user reads it, in UTF-8 (text: its ANSI form)
};
bool NativeWindowInfoOf(HWND window, NativeWindowInfo* info);
std::vector<HWND> NativeChildren(HWND dialog);
HWND NativeFocus();
int NativeLiveWindowCount();
int NativeLiveTimerCount();

// ---------------------------------------------------------------------------
// Painting is recorded, not drawn.
enum NativePaintKind { NATIVE_PAINT_TEXT, NATIVE_PAINT_FILL };
struct NativePaintRecord {
    NativePaintKind kind;
    HWND window;     // from BeginPaint or GetDC; null for other contexts
    int x;
    int y;
    UINT options;
    RECT rect;
    bool hasRect;
    std::string text;
    COLORREF textColor;
    COLORREF backColor;
    UINT align;
    LOGFONTA font;   // the font selected when drawing
    bool stockFont;  // the context's default font was still selected
    std::string shown;  // the text as drawn, in UTF-8 (text: its ANSI form)
};
const std::vector<NativePaintRecord>& NativePaintLog();
void NativeClearPaintLog();
int NativeLiveGdiObjects();   // fonts, brushes and contexts created and not deleted
bool NativeFontOf(HFONT font, LOGFONTA* logFont);
int NativeSetCursorCalls(HCURSOR cursor);
HCURSOR NativeCurrentCursor();

// GlobalAlloc and LocalAlloc blocks not yet freed.
int NativeLiveAllocations();

// Scripted actions that found nothing to act on (a click on a disabled or
// missing control, text for a missing edit box, a pump event with no dialog).
int NativeIgnoredEvents();
int NativePendingDialogEvents();
