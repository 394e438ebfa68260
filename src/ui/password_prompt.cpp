// The password prompt: a modal dialog from the packed template whose OK
// stores the typed text as the password of every encrypted entry.
#include "ui/password_prompt.h"
#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "launch/memory_block.h"
#include "launch/messages.h"
#include "ui/shown_names.h"
#include "launch/text_util.h"
#include "resources/packed_store.h"

enum PasswordLimits {
    PASSWORD_TEXT_LIMIT = 255,  // with the terminator, so 254 bytes of text
    PASSWORD_TRIES = 3,
};

// Volatile stores so that clearing a buffer just before it is released or
// goes out of scope is never optimised away.
static void WipeBytes(void* bytes, uint32_t count) {
    volatile unsigned char* cursor = (volatile unsigned char*)bytes;
    while (count-- != 0) *cursor++ = 0;
}

static void WipePasswordText() {
    char* old = unzipState.password;
    if (old == 0) return;
    unzipState.password = 0;
    WipeBytes(old, TextLength(old));
    ReleaseBlock(old);
}

// The keys go too: they decipher the archive as well as the password does.
void WipePassword() {
    WipeBytes(&unzipState.keys, sizeof unzipState.keys);
    WipeBytes(&unzipState.aes, sizeof unzipState.aes);
    WipePasswordText();
}

static bool ShowPasswordPrompt(HWND owner) {
    unsigned char* work = UnpackPasswordTemplate();
    INT_PTR result = 0;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, PASSWORD_TEMPLATE_BUFFER_SIZE);
    void* dialogTemplate = block ? GlobalLock(block) : 0;
    if (dialogTemplate != 0) {
        MemCopy(dialogTemplate, work, PASSWORD_TEMPLATE_BUFFER_SIZE);
        result = DialogBoxIndirectParamA(launchState.instance, (LPCDLGTEMPLATEA)dialogTemplate, owner,
                                         PasswordDialogProc, 0);
        GlobalUnlock(block);
    }
    if (block) GlobalFree(block);
    ReleaseBlock(work);
    // -1 (no dialog) goes on too: the encrypted entries then report that no
    // password was given.
    return result != 0;
}

// A silent run cannot ask: it goes on without a password, and the first
// encrypted entry ends it.
bool AskPassword(HWND owner) {
    if (!unzipState.entryEncrypted || launchState.silent) return true;
    unzipState.passwordTries = 1;
    return ShowPasswordPrompt(owner);
}

bool AskPasswordAgain() {
    // Only a password typed into the prompt is asked for again.
    int tries = unzipState.passwordTries;
    if (launchState.silent || !unzipState.password || tries == 0 || tries >= PASSWORD_TRIES) return false;
    ++unzipState.passwordTries;
    // The prompt's template is unpacked by the decoder, which takes the
    // count of the entry's bytes still to load as its own.
    uint32_t left = unzipState.compressedLeft;
    bool typed = ShowPasswordPrompt(unzipState.ownerWindow);
    unzipState.compressedLeft = left;
    if (!typed) AbortQuietly();
    return true;
}

static bool CjkFontWanted() { return launchState.cjkFontInUse && launchState.cjkFont != 0; }

static void CentreOnScreen(HWND window) {
    RECT frame;
    GetWindowRect(window, &frame);
    int x = (GetSystemMetrics(SM_CXSCREEN) + frame.left - frame.right) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) + frame.top - frame.bottom) / 2;
    SetWindowPos(window, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

// The text lives only in this buffer and in the password block; both are
// wiped as soon as they are no longer needed.
static void AcceptPassword(HWND window) {
    char text[PASSWORD_TEXT_LIMIT] = {};
    GetDlgItemTextA(window, IDC_PASSWORD, text, PASSWORD_TEXT_LIMIT);
    text[PASSWORD_TEXT_LIMIT - 1] = '\0';
    uint32_t length = TextLength(text);
    if (length == 0) return;
    // Only the text: a prompt that comes back after a wrong password is
    // answered in the middle of an entry, whose cipher record stays.
    WipePasswordText();
    char* stored = (char*)AcquireZeroed(length + 1);
    if (stored != 0) {
        MemCopy(stored, text, length);
        unzipState.password = stored;
    }
    WipeBytes(text, sizeof text);
    if (stored != 0) EndDialog(window, 1);
}

INT_PTR CALLBACK PasswordDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        if (CjkFontWanted()) SendMessageA(window, WM_SETFONT, (WPARAM)launchState.cjkFont, TRUE);
        if (launchState.title[0]) SetShownText(window, launchState.title);
        if (unzipState.passwordTries > 1) SetDlgItemTextA(window, IDC_PASSWORD_PROMPT, GetMessage(MSG_PASSWORD_AGAIN));
        CentreOnScreen(window);
        return TRUE;
    case WM_SETFONT: {
        // Only the edit box takes the code-page font; while the dialog manager
        // creates the dialog it does not exist yet and nothing changes.
        HWND edit = GetDlgItem(window, IDC_PASSWORD);
        if (CjkFontWanted() && edit != 0) SendMessageA(edit, WM_SETFONT, (WPARAM)launchState.cjkFont, TRUE);
        return FALSE;
    }
    case WM_COMMAND:
        // The whole wParam, so that only notification code 0 acts.
        if (wParam == IDOK) AcceptPassword(window);
        if (wParam == IDCANCEL) EndDialog(window, 0);
        return FALSE;
    default:
        return FALSE;
    }
}
