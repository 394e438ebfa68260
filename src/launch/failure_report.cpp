#include "launch/launch_state.h"
#include "launch/messages.h"
#include "launch/text_util.h"
#include "engine/unzip_state.h"
#include "ui/shown_names.h"

const char SFX_CAPTION[] = "Morvek Self-Extractor";
const char TEXT_HEADER_CORRUPT[] =
    "Morvek Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";

// Every failure the user was shown ends the run with the failure's code.
[[noreturn]] static void ResumeAfterFailure() {
    launchState.exitCode = launchState.failureExit;
    ResumeTrap(ABORT_FAILED);
}

void ReportFailure(const char* text) {
    ShowAnsiBox(unzipState.ownerWindow, text, MB_OK | MB_ICONERROR);
    ResumeAfterFailure();
}

void ReportNamedFailure(int message, const WCHAR* name, DWORD first, DWORD second) {
    ShowNamedBox(MB_OK | MB_ICONERROR, message, name, first, second);
    ResumeAfterFailure();
}

void ReportNamedFailure(int message, const char* name) {
    WCHAR wide[PATH_BUFFER_SIZE];
    WidenName(wide, name);
    ReportNamedFailure(message, wide);
}

// Uses no catalogue text: it also reports failures from before the catalogue
// is unpacked.
void ReportHeaderCorrupt() {
    ReportFailure(TEXT_HEADER_CORRUPT);
}

void ReportReadError(int code) {
    char suffix[32];
    wsprintfA(suffix, " <%d>", code);
    // Always the image's own path, also while another volume of a set is read.
    wsprintfA(launchState.messageBuffer, GetMessage(MSG_READ_ERROR), unzipState.imagePath);
    TextAppend(launchState.messageBuffer, suffix, MESSAGE_BUFFER_SIZE);
    ReportFailure(launchState.messageBuffer);
}

bool AskOkCancel(const char* text) {
    return ShowAnsiBox(unzipState.ownerWindow, text, MB_OKCANCEL) == IDOK;
}

// The user gave up (a disk prompt, the abort question): a cancel to scripts.
void AbortQuietly() {
    launchState.exitCode = EXIT_CANCELLED;
    ResumeTrap(ABORT_FAILED);
}
