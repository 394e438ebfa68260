// Installer mode: after a complete unzip, the author's program starts from the
// unzipped folder through the shell, as Explorer would start it (an .msi, a
// batch file, a program that asks for elevation), and the run ends with the
// program's own exit code.
#include "engine/entry_extract.h"
#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "launch/memory_block.h"
#include "launch/messages.h"
#include "launch/text_util.h"
#include "ui/shown_names.h"

namespace {

enum {
    PROGRAM_PATH_SIZE = 2 * PATH_BUFFER_SIZE,
    USER_DECLINED = 1223,  // ERROR_CANCELLED: the elevation prompt was answered No
};

WCHAR* AppendWide(WCHAR* at, const WCHAR* text) {
    while (*text) *at++ = *text++;
    *at = 0;
    return at;
}

// The author's arguments, then whatever the image was given after "--",
// taken in UTF-16, so no character is lost.
WCHAR* ComposeParameters(const char* arguments) {
    WCHAR* passed = SplitPassThrough(FindCommandTail(GetCommandLineW()));
    uint32_t passedLength = 0;
    while (passed && passed[passedLength]) ++passedLength;
    uint32_t length = TextLength(arguments);
    WCHAR* parameters = static_cast<WCHAR*>(AcquireZeroed((length + passedLength + 2) * sizeof(WCHAR)));
    if (!parameters) return nullptr;
    DecodeUtf8(arguments, static_cast<uint16_t>(length), parameters);
    if (passed) {
        WCHAR* end = parameters;
        while (*end) ++end;
        if (end != parameters) *end++ = ' ';
        AppendWide(end, passed);
    }
    return parameters;
}

}  // namespace

int RunProgram() {
    // The image is not held open while the program runs, and the dialog that
    // owned the boxes is gone.
    ReleaseEngineBuffers();
    unzipState.ownerWindow = nullptr;
    // The builder stores the file's name in double quotes, then the arguments.
    char* name = launchState.runCommand + 1;
    char* arguments = name;
    while (*arguments && *arguments != '"') ++arguments;
    if (*arguments) *arguments++ = 0;
    while (*arguments == ' ') ++arguments;

    // Always by its full path in the unzipped folder, never through the
    // search path, and with that folder as the working folder.
    char folder[PATH_BUFFER_SIZE];
    DWORD length = GetFullPathNameA(unzipState.destFolder, PATH_BUFFER_SIZE, folder, nullptr);
    if (length == 0 || length >= PATH_BUFFER_SIZE) TextCopy(folder, unzipState.destFolder, PATH_BUFFER_SIZE);
    WCHAR directory[PATH_BUFFER_SIZE];
    WidenName(directory, folder);
    WCHAR path[PROGRAM_PATH_SIZE + MAX_NAME_LENGTH];
    WCHAR* end = AppendWide(path, directory);
    if (end != path && end[-1] != '\\') *end++ = '\\';
    DecodeUtf8(name, static_cast<uint16_t>(TextLength(name)), end);
    for (WCHAR* c = end; *c; ++c) {
        if (*c == '/') *c = '\\';
    }

    WCHAR* parameters = ComposeParameters(arguments);
    SHELLEXECUTEINFOW run;
    MemFill(&run, 0, sizeof run);
    run.cbSize = sizeof run;
    // No shell boxes: a failure is told in ours. The call returns only once
    // the program has been started (or a DDE conversation has ended).
    run.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    run.lpFile = path;
    run.lpParameters = parameters;
    run.lpDirectory = directory;
    run.nShow = SW_SHOWNORMAL;
    LogCommandLine(path, parameters);
    bool started = parameters && launchState.shellExecute && launchState.shellExecute(&run);
    ReleaseBlock(parameters);
    if (!started) {
        DWORD error = GetLastError();
        if (error == USER_DECLINED) return EXIT_CANCELLED;
        ShowNamedBox(MB_OK | MB_ICONERROR, MSG_CANT_START, path, error);
        return EXIT_NOT_STARTED;
    }
    launchState.programRan = true;
    // A document handed to a program that was already running leaves no
    // process of its own to wait for.
    if (!run.hProcess) return EXIT_UNZIPPED;
    // The handle is left to the end of the process, a moment later.
    WaitForSingleObject(run.hProcess, INFINITE);
    DWORD code = EXIT_NOT_STARTED;
    GetExitCodeProcess(run.hProcess, &code);
    return static_cast<int>(code);
}
