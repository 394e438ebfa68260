// Process facts (command line, module, version, code page, environment,
// folders, registry, keys), running the stub with ExitProcess caught, and
// the reset of the whole emulation.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <map>
#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "launch/sfx_config.h"
#include "native_internal.h"

// The stub's side, referenced weakly so that the layer links without it.
extern "C" void ProgramEntry() __attribute__((weak));
extern unsigned char sfxConfigBlock[SFX_BLOCK_SIZE] __attribute__((weak));
extern LaunchState launchState __attribute__((weak));
extern UnzipState unzipState __attribute__((weak));
extern SfxConfig sfxConfig __attribute__((weak));
void ResetProcessState() __attribute__((weak));

namespace {

const char DEFAULT_MODULE_PATH[] = "C:\\sfx.exe";

std::string commandLine;
std::vector<char> commandLineBuffer;
// The command line as the process got it, in UTF-16; empty: the ANSI one
// read through the code page, as Windows converts between the two.
std::u16string wideCommandLine;
std::vector<WCHAR> wideCommandLineBuffer;
std::string modulePath;
DWORD versionWord;
UINT codePage;
std::map<std::string, std::string> environment;  // names in upper case
// Values set in UTF-16 (NativeSetEnvironmentW); the others are read through
// the code page, as Windows converts between the two.
std::map<std::string, std::u16string> wideEnvironment;
std::string windowsDirectory;
std::string systemDirectory;
std::map<std::string, std::string> registry;      // HKCR keys in upper case
bool keysDown[256];
UINT errorMode;
DWORD lastError;
DWORD tickCount;
std::vector<NativeExecRecord> executions;
UINT winExecResult;

struct ExitFrame {
    jmp_buf buffer;
    UINT code;
};
ExitFrame* exitFrame;

std::string Upper(const char* text) {
    std::string out = text ? text : "";
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return out;
}

// Windows' convention for filling a caller's buffer: the length without the
// terminator when it fits, else the size needed with it.
DWORD CopyOut(const std::string& text, LPSTR buffer, DWORD size) {
    DWORD length = (DWORD)text.size();
    if (!buffer || size <= length) return length + 1;
    memcpy(buffer, text.c_str(), length + 1);
    return length;
}

void SetDefaults() {
    commandLine = std::string("\"") + DEFAULT_MODULE_PATH + "\"";
    commandLineBuffer.clear();
    wideCommandLine.clear();
    wideCommandLineBuffer.clear();
    modulePath = DEFAULT_MODULE_PATH;
    versionWord = 0x1DB10106;
    codePage = 1252;
    environment.clear();
    wideEnvironment.clear();
    windowsDirectory = "C:\\windows";
    systemDirectory = "C:\\windows\\system32";
    registry.clear();
    memset(keysDown, 0, sizeof keysDown);
    errorMode = 0;
    lastError = 0;
    tickCount = 1000;
    executions.clear();
    winExecResult = 33;
}

struct Defaults {
    Defaults() { SetDefaults(); }
} defaults;

}  // namespace

void NativeSetCommandLine(const char* text) {
    commandLine = text ? text : "";
    commandLineBuffer.clear();
    wideCommandLine.clear();
    wideCommandLineBuffer.clear();
}

void NativeSetCommandLineW(const char* utf8) {
    std::u16string wide = NativeHostToWide(utf8 ? utf8 : "");
    NativeSetCommandLine(NativeWideToAnsi(wide, true, nullptr, '?').c_str());
    wideCommandLine = wide;
}

LPWSTR GetCommandLineW() {
    if (wideCommandLineBuffer.empty()) {
        std::u16string wide = wideCommandLine.empty() ? NativeAnsiToWide(commandLine.c_str(), commandLine.size())
                                                      : wideCommandLine;
        wideCommandLineBuffer.assign(wide.begin(), wide.end());
        wideCommandLineBuffer.push_back(0);
    }
    return wideCommandLineBuffer.data();
}

void NativeSetModulePath(const char* path) { modulePath = path ? path : ""; }
void NativeSetVersion(DWORD word) { versionWord = word; }
void NativeSetCodePage(UINT page) { codePage = page; }
void NativeSetWindowsDirectory(const char* path) { windowsDirectory = path; }
void NativeSetSystemDirectory(const char* path) { systemDirectory = path; }
void NativeSetKeyDown(int key, bool down) { keysDown[key & 0xFF] = down; }
UINT NativeErrorMode() { return errorMode; }
const std::vector<NativeExecRecord>& NativeExecutions() { return executions; }
void NativeSetWinExecResult(UINT result) { winExecResult = result; }

void NativeSetEnvironment(const char* name, const char* value) {
    wideEnvironment.erase(Upper(name));
    if (value) environment[Upper(name)] = value;
    else environment.erase(Upper(name));
}

void NativeSetEnvironmentW(const char* name, const char* utf8) {
    std::u16string wide = NativeHostToWide(utf8);
    NativeSetEnvironment(name, NativeWideToAnsi(wide, true, nullptr, '?').c_str());
    wideEnvironment[Upper(name)] = wide;
}

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
    if (!NativeHasWideCalls()) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return 0;
    }
    std::string key = Upper(NativeUtf8(NativeWide(name)).c_str());
    auto wide = wideEnvironment.find(key);
    auto ansi = environment.find(key);
    if (ansi == environment.end()) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    std::u16string value =
        wide != wideEnvironment.end() ? wide->second : NativeAnsiToWide(ansi->second.c_str(), ansi->second.size());
    DWORD length = (DWORD)value.size();
    if (!buffer || size <= length) return length + 1;
    for (DWORD i = 0; i < length; ++i) buffer[i] = value[i];
    buffer[length] = 0;
    return length;
}

void NativeSetRegistryValue(const char* key, const char* value) {
    if (value) registry[Upper(key)] = value;
    else registry.erase(Upper(key));
}

// A writable copy that stays put until the command line changes, as the
// process's own copy does.
LPSTR GetCommandLineA() {
    if (commandLineBuffer.empty()) {
        commandLineBuffer.assign(commandLine.begin(), commandLine.end());
        commandLineBuffer.push_back(0);
    }
    return commandLineBuffer.data();
}

// A name longer than the buffer is cut to exactly `size` bytes with no
// terminator, and the result is `size`.
DWORD GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size) {
    DWORD length = (DWORD)modulePath.size();
    if (length < size) {
        memcpy(buffer, modulePath.c_str(), length + 1);
        return length;
    }
    memcpy(buffer, modulePath.data(), size);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

HMODULE GetModuleHandleA(LPCSTR name) {
    if (!name) return (HMODULE)(uintptr_t)0x400000;
    if (NativeNamesAdvapi(name)) return NativeAdvapiModule();
    if (NativeNamesKernel(name)) return NativeKernelModule();
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

DWORD GetVersion() { return versionWord; }
UINT GetACP() { return codePage; }
UINT GetOEMCP() { return 437; }

UINT SetErrorMode(UINT mode) {
    UINT previous = errorMode;
    errorMode = mode;
    return previous;
}

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    auto it = environment.find(Upper(name));
    if (it == environment.end()) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    return CopyOut(it->second, buffer, size);
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) { return CopyOut(windowsDirectory, buffer, size); }
UINT GetSystemDirectoryA(LPSTR buffer, UINT size) { return CopyOut(systemDirectory, buffer, size); }

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
    const char* names[] = {"TMP", "TEMP"};
    for (const char* n : names) {
        auto it = environment.find(n);
        if (it != environment.end()) {
            std::string path = it->second;
            if (path.empty() || path.back() != '\\') path += '\\';
            return CopyOut(path, buffer, size);
        }
    }
    return CopyOut(windowsDirectory + "\\", buffer, size);
}

LONG RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR data, PLONG dataSize) {
    if (key != HKEY_CLASSES_ROOT) return ERROR_FILE_NOT_FOUND;
    auto it = registry.find(Upper(subKey));
    if (it == registry.end()) return ERROR_FILE_NOT_FOUND;
    LONG needed = (LONG)it->second.size() + 1;
    if (!data) {
        if (dataSize) *dataSize = needed;
        return ERROR_SUCCESS;
    }
    if (!dataSize || *dataSize < needed) {
        if (dataSize) *dataSize = needed;
        return ERROR_MORE_DATA;
    }
    memcpy(data, it->second.c_str(), (size_t)needed);
    *dataSize = needed;
    return ERROR_SUCCESS;
}

SHORT GetKeyState(int key) { return keysDown[key & 0xFF] ? (SHORT)0xFF80 : 0; }

UINT WinExec(LPCSTR line, UINT show) {
    executions.push_back(NativeExecRecord{line ? line : "", show});
    return winExecResult;
}

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }
DWORD GetTickCount() { return tickCount; }
void NativeAdvanceClock(DWORD milliseconds) { tickCount += milliseconds; }
void Sleep(DWORD milliseconds) { tickCount += milliseconds; }

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    int64_t product = (int64_t)number * numerator;
    // Rounds half away from zero.
    int64_t half = (denominator < 0 ? -denominator : denominator) / 2;
    int64_t result = ((product < 0) != (denominator < 0)) ? (product - half) / denominator
                                                            : (product + half) / denominator;
    if (result > INT32_MAX || result < INT32_MIN) return -1;
    return (int)result;
}

void ExitProcess(UINT code) {
    if (!exitFrame) {
        fprintf(stderr, "native layer: ExitProcess(%u) outside NativeRunProgram/NativeCatchExit\n", code);
        abort();
    }
    exitFrame->code = code;
    longjmp(exitFrame->buffer, 1);
}

// Not a lambda frame of its own: the jump lands in this function, whose
// locals are not changed after setjmp.
static bool RunCatching(void (*body)(void*), void* context, UINT* exitCode) {
    ExitFrame frame;
    ExitFrame* outer = exitFrame;
    exitFrame = &frame;
    if (setjmp(frame.buffer)) {
        exitFrame = outer;
        *exitCode = frame.code;
        return true;
    }
    body(context);
    exitFrame = outer;
    return false;
}

bool NativeCatchExit(const std::function<void()>& body, UINT* exitCode) {
    UINT code = 0;
    bool exited = RunCatching([](void* b) { (*(const std::function<void()>*)b)(); }, (void*)&body, &code);
    if (exitCode) *exitCode = code;
    return exited;
}

int NativeRunProgram(void (*entry)()) {
    if (!entry) {
        fprintf(stderr, "native layer: the stub's ProgramEntry is not linked in\n");
        return -2;
    }
    UINT code = 0;
    bool exited = RunCatching([](void* e) { ((void (*)())e)(); }, (void*)entry, &code);
    // Open files stay open, so that a test can still see what the stub left.
    NativeEndProcessDesktop();
    return exited ? (int)code : -1;
}

int NativeRunProgram() { return NativeRunProgram(ProgramEntry); }

// The configuration block sits in the stub's data, near the image's start.
// Like the loader, which maps the stub and leaves the appended archive on
// disk, the image is read only as far as the first marker.
static bool ReadConfigBlock(FILE* f, unsigned char* block) {
    static const unsigned char marker[SFX_MARKER_SIZE] = {0x52, 0x44, 0x51, 0x01, 0x73, 0x66, 0x78, 0x02};
    std::vector<unsigned char> image;
    size_t searched = 0;  // every marker start before this has been tried
    unsigned char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
        image.insert(image.end(), chunk, chunk + n);
        for (; searched + SFX_BLOCK_SIZE <= image.size(); ++searched) {
            if (memcmp(&image[searched], marker, SFX_MARKER_SIZE) == 0) {
                memcpy(block, &image[searched], SFX_BLOCK_SIZE);
                return true;
            }
        }
    }
    return false;
}

bool NativeLoadImage(const char* hostPath, const char* windowsPath) {
    FILE* f = fopen(hostPath, "rb");
    if (!f) return false;
    unsigned char block[SFX_BLOCK_SIZE];
    bool found = ReadConfigBlock(f, block);
    fclose(f);
    if (!found) return false;
    if (sfxConfigBlock) memcpy(sfxConfigBlock, block, SFX_BLOCK_SIZE);
    NativeSetModulePath(windowsPath);
    NativeSetCommandLine((std::string("\"") + windowsPath + "\"").c_str());
    return true;
}

// The stub's own process-wide states: its launch code resets them when it
// provides the hook; otherwise they go back to all zero.
static void ResetStubState() {
    if (ResetProcessState) {
        ResetProcessState();
        return;
    }
    if (&launchState) memset((void*)&launchState, 0, sizeof launchState);
    if (&unzipState) memset((void*)&unzipState, 0, sizeof unzipState);
    if (&sfxConfig) memset((void*)&sfxConfig, 0, sizeof sfxConfig);
}

void NativeResetProcess() { SetDefaults(); }

void NativeReset() {
    NativeResetDesktop();
    NativeResetBoxes();
    NativeResetGdi();
    NativeResetShell();
    NativeResetFiles();
    NativeResetMemory();
    NativeResetProcess();
    NativeResetFaults();
    ResetStubState();
}
