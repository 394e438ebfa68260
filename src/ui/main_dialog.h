// The main dialog: its control identifiers and the dialog procedure, which
// runs the whole extraction inside its Unzip command.
#pragma once
#include "platform.h"

enum MainDialogControl {
    IDC_INTRO_TEXT = 101,
    IDC_OVERWRITE = 102,
    IDC_HELP_BUTTON = 104,
    IDC_FOLDER_LABEL = 105,
    IDC_FOLDER_EDIT = 106,
    IDC_STATUS = 109,
    IDC_ABOUT = 112,
    IDC_RUN_ARCHIVER = 113,
    IDC_BROWSE = 115,
    IDC_METER = 201,
};

enum MainDialogSizes {
    INTRO_NAME_LIMIT = 24,   // longer image names are not named in the intro
    FOLDER_EDIT_LIMIT = 260,
};

INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
