// The destination folder: the one the dialog offers first, the check of the
// folder the user leaves in the edit box, and the Browse button's browser.
#pragma once
#include "platform.h"

enum DestFolderSizes {
    TEMP_WORK_SIZE = 264,
    ENV_READ_SIZE = 261,
    WINDOWS_DIR_READ_SIZE = 250,
    BROWSE_NAME_SIZE = 264,
};

// Settles destFolder when the dialog opens and puts it into the edit box.
void InitialFolder(HWND dialog);
// TMP, TEMP or the Windows TEMP folder (made when missing), whichever
// qualifies first, into `destination`; false when none does.
bool DefaultTempFolder(char* destination);
// True when a double-byte character of the ANSI code page has a slash or
// backslash as one of its bytes. A null or empty text gives false.
bool HasUnsupportedChars(const char* text);
// Drops a final backslash of a folder, but never a root's ("C:\", "\\").
void TrimFinalBackslash(char* folder);
// The check at Unzip: false, after an error box owned by `dialog`, when
// destFolder is empty or holds unsupported characters.
bool AcceptDestination(HWND dialog);
// The Browse command.
void BrowseForDestination(HWND dialog);
