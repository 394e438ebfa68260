// The main dialog's procedure: filling the dialog in, and the commands of its
// buttons. The Unzip command runs the extraction synchronously.
#include "ui/main_dialog.h"
#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "launch/messages.h"
#include "launch/sfx_config.h"
#include "launch/text_util.h"
#include "ui/archiver_launch.h"
#include "ui/dest_folder.h"
#include "ui/meter.h"
#include "ui/password_prompt.h"
#include "ui/shown_names.h"

namespace {

enum MainDialogCommand {
    COMMAND_UNZIP = IDOK,
    COMMAND_CLOSE = IDCANCEL,
    COMMAND_HELP = IDC_HELP_BUTTON,
    COMMAND_ABOUT = IDC_ABOUT,
    COMMAND_RUN = IDC_RUN_ARCHIVER,
    COMMAND_BROWSE = IDC_BROWSE,
};

const int DIALOG_RESULT = 1;
const int INTRO_TEXT_SIZE = 160;
const int CAPTION_SIZE = 300;
const int RESULT_TEXT_SIZE = 64;

bool HasCjkFont() {
    return launchState.cjkFontInUse && launchState.cjkFont;
}

void CentreOnScreen(HWND window) {
    RECT frame;
    GetWindowRect(window, &frame);
    int x = (GetSystemMetrics(SM_CXSCREEN) + frame.left - frame.right) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) + frame.top - frame.bottom) / 2;
    SetWindowPos(window, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

bool CanBrowse() {
    return launchState.browseForFolder && launchState.getMalloc &&
           launchState.getPathFromIDList && launchState.windows4OrLater;
}

void SetIntroAndCaption(HWND window) {
    const char* name = FileNamePart(unzipState.imagePath);
    const char* named = TextLength(name) > INTRO_NAME_LIMIT ? GetMessage(MSG_THIS_FILE) : name;
    char text[INTRO_TEXT_SIZE];
    FormatWithName(text, sizeof text, GetMessage(MSG_INTRO), named);
    SetDlgItemTextA(window, IDC_INTRO_TEXT, text);

    char caption[CAPTION_SIZE];
    wsprintfA(caption, "%s - %s", SFX_CAPTION, name);
    SetWindowTextA(window, caption);
    if (sfxConfig.flags & SFX_SETUP_CAPTION) {
        const char* title = launchState.customTitle;
        SetWindowTextA(window, title && title[0] ? title : GetMessage(MSG_SETUP));
    }
    // An installer's dialog is the author's: their title, and none of the
    // buttons that lead to us.
    if (sfxConfig.flags & SFX_INSTALLER) {
        SetShownText(window, launchState.title);
        const int ours[] = {IDC_RUN_ARCHIVER, IDC_ABOUT, IDC_HELP_BUTTON};
        for (int id : ours) DestroyWindow(GetDlgItem(window, id));
    }
}

INT_PTR InitDialog(HWND window) {
    if (HasCjkFont()) {
        SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(launchState.cjkFont), TRUE);
    }
    CentreOnScreen(window);
    if (!CanBrowse()) DestroyWindow(GetDlgItem(window, IDC_BROWSE));
    CheckDlgButton(window, IDC_OVERWRITE,
                   unzipState.overwriteWithoutPrompt ? BST_CHECKED : BST_UNCHECKED);
    HWND meter = GetDlgItem(window, IDC_METER);
    if (meter) ShowWindow(meter, SW_HIDE);
    unzipState.busy = false;
    SetIntroAndCaption(window);
    SendDlgItemMessageA(window, IDC_FOLDER_EDIT, EM_LIMITTEXT, FOLDER_EDIT_LIMIT, 0);
    InitialFolder(window);
    unzipState.ownerWindow = window;
    SetDlgItemTextA(window, IDC_STATUS, "");
    if (unzipState.autoMode) PostMessageA(window, WM_COMMAND, COMMAND_UNZIP, 0);
    SetForegroundWindow(window);
    SetActiveWindow(window);
    return TRUE;
}

// The dialog manager sends its own WM_SETFONT before the controls exist; the
// one that InitDialog sends reaches them.
INT_PTR PassCjkFont(HWND window) {
    if (!HasCjkFont()) return FALSE;
    const int receivers[] = {IDC_INTRO_TEXT, IDC_STATUS};
    for (int id : receivers) {
        HWND control = GetDlgItem(window, id);
        if (control) SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(launchState.cjkFont), TRUE);
    }
    return FALSE;
}

// From the first Unzip on, Enter means Close, so that a finished run is not
// started again by accident.
void MakeCloseDefault(HWND window) {
    SendMessageA(window, DM_SETDEFID, COMMAND_CLOSE, 0);
    SendDlgItemMessageA(window, COMMAND_UNZIP, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    SendDlgItemMessageA(window, COMMAND_CLOSE, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

void ReportRunResult(HWND window, int result) {
    SetDlgItemTextA(window, IDC_STATUS, "");
    if (result != 0) {
        // The failure itself, if any, has been reported where it happened.
        SetDlgItemTextA(window, IDC_STATUS, GetMessage(MSG_ABORTED));
        EndDialog(window, DIALOG_RESULT);
        return;
    }
    launchState.exitCode = EXIT_UNZIPPED;
    char text[RESULT_TEXT_SIZE];
    wsprintfA(text, GetMessage(MSG_UNZIPPED), unzipState.filesUnzipped);
    SetDlgItemTextA(window, IDC_STATUS, text);
    // The author's program comes next: it starts once the dialog is gone,
    // and what it shows is the next thing the user sees.
    if (launchState.runCommand) {
        EndDialog(window, DIALOG_RESULT);
    } else if (unzipState.autoMode) {
        PostMessageA(window, WM_COMMAND, COMMAND_CLOSE, 0);
    } else {
        ShowAnsiBox(unzipState.ownerWindow, text, MB_OK);
    }
}

INT_PTR Unzip(HWND window) {
    HWND unzipButton = GetDlgItem(window, COMMAND_UNZIP);
    MakeCloseDefault(window);
    EnableWindow(unzipButton, FALSE);
    unzipState.overwriteWithoutPrompt = IsDlgButtonChecked(window, IDC_OVERWRITE) == BST_CHECKED;
    GetDlgItemTextA(window, IDC_FOLDER_EDIT, unzipState.destFolder, PATH_BUFFER_SIZE);
    if (AcceptDestination(window)) {
        SetDlgItemTextA(window, IDC_STATUS, "");
        if (!AskPassword(window)) {
            // Nobody is there to pick the folder again: the run ends, a
            // cancel to scripts.
            if (unzipState.autoMode || (sfxConfig.flags & SFX_INSTALLER)) EndDialog(window, DIALOG_RESULT);
            EnableWindow(unzipButton, TRUE);
            return TRUE;
        }
        PrepareMeter(window);
        unzipState.bytesWritten = 0;
        unzipState.progressMark = 0;
        unzipState.filesUnzipped = 0;
        int result = RunExtraction();
        EndMeterRun(window);
        ReportRunResult(window, result);
    }
    EnableWindow(unzipButton, TRUE);
    return FALSE;
}

INT_PTR Command(HWND window, WPARAM command) {
    switch (command) {
    case COMMAND_UNZIP:
        return Unzip(window);
    case COMMAND_CLOSE:
        EndDialog(window, DIALOG_RESULT);
        return TRUE;
    case COMMAND_HELP:
        ShowHelp();
        return FALSE;
    case COMMAND_ABOUT:
        ShowAbout(window);
        return FALSE;
    case COMMAND_RUN:
        if (LaunchArchiver()) EndDialog(window, DIALOG_RESULT);
        return FALSE;
    case COMMAND_BROWSE:
        BrowseForDestination(window);
        return FALSE;
    default:
        return FALSE;
    }
}

}  // namespace

INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return InitDialog(window);
    case WM_SETFONT:
        return PassCjkFont(window);
    case WM_COMMAND:
        // The whole wParam: only notification code 0 (a click, Enter, Escape
        // or a posted command) acts.
        return Command(window, wParam);
    case WM_TIMER:
        return MeterTimerTick(window, wParam);
    default:
        return FALSE;
    }
}
