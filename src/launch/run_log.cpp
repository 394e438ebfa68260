// The log of -LOG (one UTF-8 line per entry unzipped, per failure, for the
// program's command line and for the exit code) and the exit code scripts see.
#include "launch/launch_state.h"
#include "launch/sfx_config.h"
#include "ui/shown_names.h"

namespace {

enum { LOG_LINE_SIZE = 1024 };

// Ours, in the terms deployment tools know: a failure and a program that
// could not be started are fatal (1603), the user's no is a cancel (1602),
// a damaged or incomplete image cannot be opened (1620).
const short INSTALLER_CODES[] = {0, 1603, 1602, 1620, 1603};

}  // namespace

void LogText(const WCHAR* text) {
    HFILE log = launchState.logFile;
    if (!log) return;
    char line[3 * LOG_LINE_SIZE + 2];
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, line, 3 * LOG_LINE_SIZE, nullptr, nullptr);
    if (length <= 0) return;
    // One line per report, whatever line feeds its box has.
    for (int i = 0; i < length; ++i) {
        if (line[i] == '\n') line[i] = ' ';
    }
    line[length - 1] = '\r';
    line[length] = '\n';
    _lwrite(log, line, static_cast<UINT>(length + 1));
}

void LogLine(const char* format, const WCHAR* name, DWORD number) {
    if (!launchState.logFile) return;
    WCHAR text[LOG_LINE_SIZE];
    FormatNamed(text, LOG_LINE_SIZE, format, name, number);
    LogText(text);
}

void LogCommandLine(const WCHAR* path, const WCHAR* parameters) {
    if (!launchState.logFile) return;
    WCHAR line[LOG_LINE_SIZE];
    int at = 0;
    line[at++] = '"';
    while (*path && at < LOG_LINE_SIZE - 3) line[at++] = *path++;
    line[at++] = '"';
    line[at++] = ' ';
    while (parameters && *parameters && at < LOG_LINE_SIZE - 1) line[at++] = *parameters++;
    line[at] = 0;
    LogLine("Running %s", line);
}

int ScriptExitCode(int code) {
    bool ours = !launchState.programRan && code >= 0 && code <= EXIT_NOT_STARTED;
    if (ours && (sfxConfig.flags & SFX_INSTALLER)) code = INSTALLER_CODES[code];
    LogLine("%sExit code %d", reinterpret_cast<const WCHAR*>(u""), static_cast<DWORD>(code));
    if (launchState.logFile) _lclose(launchState.logFile);
    launchState.logFile = 0;
    return code;
}
