#include "ui/progress_window.h"
#include "engine/entry_extract.h"
#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "launch/messages.h"
#include "ui/dest_folder.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"
#include "ui/password_prompt.h"
#include "ui/shown_names.h"

namespace {

enum { IMAGE_ICON_GROUP = 1 };  // where the builder puts the author's icon

}  // namespace

void UnzipUnattended(HWND window) {
    unzipState.ownerWindow = window;
    if (!AcceptDestination(window)) {
        launchState.exitCode = EXIT_FAILED;
        return;
    }
    // Cancel at the prompt ends the run: the exit code stays the cancel.
    if (!AskPassword(window)) return;
    // The meter is there from the start; its text names each entry.
    HWND meter = GetDlgItem(window, IDC_METER);
    if (meter) {
        SendMessageA(meter, METER_SETPOS, 0, 0);
        unzipState.meterVisible = true;
    }
    unzipState.bytesWritten = 0;
    unzipState.progressMark = 0;
    unzipState.filesUnzipped = 0;
    if (RunExtraction() == 0) launchState.exitCode = EXIT_UNZIPPED;
}

INT_PTR CALLBACK ProgressWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        SetShownText(window, launchState.title);
        HICON icon = LoadIconA(launchState.instance, MAKEINTRESOURCEA(IMAGE_ICON_GROUP));
        if (icon) SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        WCHAR text[MESSAGE_BUFFER_SIZE];
        FormatNamed(text, MESSAGE_BUFFER_SIZE, GetMessage(MSG_PREPARING), launchState.title);
        SetShownText(GetDlgItem(window, IDC_INTRO_TEXT), text);
        // The unzip starts once the window is up.
        PostMessageA(window, WM_COMMAND, IDOK, 0);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    // During the unzip a click on Cancel is the pump's question; this is the
    // close box or Escape before it starts.
    if (wParam == IDOK || (wParam == IDCANCEL && !unzipState.busy)) {
        if (wParam == IDOK) UnzipUnattended(window);
        EndDialog(window, 1);
    }
    return FALSE;
}
