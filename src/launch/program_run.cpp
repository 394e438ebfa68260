// Installer mode: after a complete unzip, the author's program starts from the
// unzipped folder through the shell, as Explorer would start it (an .msi, a
// batch file, a program that asks for elevation), and the run ends with the
// program's own exit code.
#include "engine/entry_extract.h"
#include "engine/entry_name_rules.h"
#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "launch/memory_block.h"
#include "launch/messages.h"
#include "launch/text_util.h"
#include "ui/shown_names.h"

namespace {

using name_rules::IsSeparator;
using name_rules::SameUpper;
using name_rules::UpperAscii;

enum {
    PROGRAM_PATH_SIZE = PATH_BUFFER_SIZE + PROGRAM_NAME_SIZE,
    USER_DECLINED = 1223,  // ERROR_CANCELLED: the elevation prompt was answered No
    SHOWN_ARGUMENT_SIZE = 80,
};

WCHAR* AppendWide(WCHAR* at, const WCHAR* text) {
    while (*text) *at++ = *text++;
    *at = 0;
    return at;
}

// Windows drops a name's trailing dots and blanks: "setup.bat." is a batch file.
bool IsBatchName(const WCHAR* name) {
    const WCHAR* end = name;
    while (*end) ++end;
    while (end > name && (end[-1] == '.' || end[-1] == ' ')) --end;
    if (end - name < 4 || end[-4] != '.') return false;
    return SameUpper(end - 3, end, "BAT") || SameUpper(end - 3, end, "CMD");
}

// cmd.exe reads a batch program's command line itself: outside double quotes
// & | < > ( ) ^ join or redirect commands, and inside them % (and ! where
// delayed expansion is on) still expands and a line break still ends the
// command. So each argument given after "--" is split as the C runtime splits
// it and passed in double quotes of its own; one holding a double quote, a %
// or a !, or a control character cannot be passed as data. Writes the quoted
// arguments to `out` when given; returns their length, or -1 with the refused
// argument's start in *refused.
int QuoteForBatch(const WCHAR* passed, WCHAR* out, const WCHAR** refused) {
    int length = 0;
    const WCHAR* at = passed;
    for (;;) {
        while (*at == ' ' || *at == '\t') ++at;
        if (!*at) return length;
        *refused = at;
        if (out && length) out[length] = ' ';
        if (length) ++length;
        if (out) out[length] = '"';
        ++length;
        bool quoted = false;
        while (*at && (quoted || (*at != ' ' && *at != '\t'))) {
            int slashes = 0;
            while (at[slashes] == '\\') ++slashes;
            WCHAR c = at[slashes];
            if (c == '"') {
                // Backslashes before a quote: half of them stay; an odd one
                // out, or a second quote inside quotes, makes it a character.
                if ((slashes & 1) || (quoted && at[slashes + 1] == '"')) return -1;
                slashes /= 2;
            }
            for (int i = 0; i < slashes; ++i, ++length) {
                if (out) out[length] = '\\';
            }
            while (*at == '\\') ++at;
            if (c == '"') {
                quoted = !quoted;
                ++at;
                continue;
            }
            if (!c || (!quoted && (c == ' ' || c == '\t'))) break;
            if (c < ' ' || c == '%' || c == '!') return -1;
            if (out) out[length] = c;
            ++length;
            ++at;
        }
        if (out) out[length] = '"';
        ++length;
    }
}

// The author's arguments, then those given after "--": for a batch program
// each of those in quotes of its own, for any other as they came.
WCHAR* ComposeParameters() {
    WCHAR* passed = launchState.passedArguments;
    const WCHAR* refused;
    bool batch = IsBatchName(launchState.programName);
    int passedLength = 0;
    if (passed) {
        if (batch) {
            passedLength = QuoteForBatch(passed, nullptr, &refused);
            if (passedLength < 0) return nullptr;
        } else {
            while (passed[passedLength]) ++passedLength;
        }
    }
    const char* arguments = launchState.programArguments;
    uint32_t length = TextLength(arguments);
    WCHAR* parameters = static_cast<WCHAR*>(AcquireZeroed((length + passedLength + 2) * sizeof(WCHAR)));
    if (!parameters) return nullptr;
    DecodeUtf8(arguments, static_cast<uint16_t>(length), parameters);
    if (passed) {
        WCHAR* end = parameters;
        while (*end) ++end;
        if (end != parameters) *end++ = ' ';
        if (batch) {
            QuoteForBatch(passed, end, &refused);
        } else {
            AppendWide(end, passed);
        }
    }
    return parameters;
}

}  // namespace

bool AcceptRunCommand() {
    // The builder stores the file's name in double quotes, then the
    // arguments; a name without quotes ends at the first blank.
    char* name = launchState.runCommand;
    char end = ' ';
    if (*name == '"') {
        ++name;
        end = '"';
    }
    char* arguments = name;
    while (*arguments && *arguments != end) ++arguments;
    uint32_t length = static_cast<uint32_t>(arguments - name);
    if (*arguments) *arguments++ = 0;
    while (*arguments == ' ') ++arguments;
    launchState.programArguments = arguments;
    // Only a file the archive can hold, inside the unzipped folder: no
    // drive, root, server, "..", device or name longer than an entry's.
    WCHAR* program = launchState.programName;
    bool plain = length < PROGRAM_NAME_SIZE && DecodeUtf8(name, static_cast<uint16_t>(length), program) &&
                 IsSafeNameUnits(program, false);
    for (WCHAR* c = program; *c; ++c) {
        if (*c == '/') *c = '\\';
    }
    if (!plain) {
        WCHAR shown[PATH_BUFFER_SIZE];
        WidenName(shown, name);
        ShowNamedBox(MB_OK | MB_ICONERROR, MSG_CANT_START, shown, ERROR_INVALID_NAME);
        return false;
    }
    // What the image was given after "--", taken in UTF-16 so no character
    // is lost.
    WCHAR* passed = SplitPassThrough(FindCommandTail(GetCommandLineW()));
    launchState.passedArguments = passed;
    const WCHAR* refused;
    if (!passed || !IsBatchName(program) || QuoteForBatch(passed, nullptr, &refused) >= 0) return true;
    // The argument as given, up to the next blank.
    WCHAR shown[SHOWN_ARGUMENT_SIZE];
    int at = 0;
    for (; refused[at] && refused[at] != ' ' && at < SHOWN_ARGUMENT_SIZE - 1; ++at) shown[at] = refused[at];
    shown[at] = 0;
    ShowNamedBox(MB_OK | MB_ICONERROR, MSG_UNSAFE_ARGUMENT, shown);
    return false;
}

bool IsProgramEntry(const WCHAR* name) {
    const WCHAR* program = launchState.programName;
    if (!*program) return false;
    while (IsSeparator(*name)) ++name;
    for (;; ++name, ++program) {
        unsigned unit = IsSeparator(*name) ? '\\' : UpperAscii(*name);
        if (unit != UpperAscii(*program)) return false;
        if (!unit) return true;
    }
}

int RunProgram() {
    // The image is not held open while the program runs, and the dialog that
    // owned the boxes is gone.
    ReleaseEngineBuffers();
    unzipState.ownerWindow = nullptr;

    // Always by its full path in the unzipped folder, never through the
    // search path, and with that folder as the working folder.
    WCHAR directory[PATH_BUFFER_SIZE];
    if (unzipState.destWide) {
        MemCopy(directory, unzipState.destFolderW, sizeof directory);
    } else {
        char folder[PATH_BUFFER_SIZE];
        DWORD length = GetFullPathNameA(unzipState.destFolder, PATH_BUFFER_SIZE, folder, nullptr);
        if (length == 0 || length >= PATH_BUFFER_SIZE) TextCopy(folder, unzipState.destFolder, PATH_BUFFER_SIZE);
        WidenName(directory, folder);
    }
    WCHAR path[PROGRAM_PATH_SIZE];
    WCHAR* end = AppendWide(path, directory);
    if (end != path && end[-1] != '\\') *end++ = '\\';
    AppendWide(end, launchState.programName);
    // A file of that name that this run did not write (the user kept the
    // one there) is not the author's program.
    if (!launchState.programWritten) {
        ShowNamedBox(MB_OK | MB_ICONERROR, MSG_NOT_UNZIPPED, path);
        return EXIT_NOT_STARTED;
    }

    WCHAR* parameters = ComposeParameters();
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
