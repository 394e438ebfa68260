// The password prompt shown before extracting an archive with encrypted
// entries, and the wipe of the password it leaves in memory.
#pragma once
#include "platform.h"

enum PasswordPromptIds { IDC_PASSWORD_PROMPT = 401, IDC_PASSWORD = 402 };

// True to go on with the extraction (also when the dialog cannot be created),
// false after Cancel or when the template's block cannot be had.
bool AskPassword(HWND owner);
// After a wrong password: the prompt again, saying so, up to three prompts in
// all. True with a new password to try; false when none may be asked (the
// entry then fails); Cancel ends the run as the user's no.
bool AskPasswordAgain();
INT_PTR CALLBACK PasswordDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Overwrites the stored password's bytes and the keys derived from it, then
// releases the password; for the teardown.
void WipePassword();
