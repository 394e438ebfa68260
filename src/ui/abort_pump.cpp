// The pump that serves the dialog during an extraction. Key presses and left
// clicks never reach the dialog then: on it they ask whether to abort.
#include "ui/abort_pump.h"
#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "launch/messages.h"
#include "ui/shown_names.h"

namespace {

// The transition bit: set in a WM_CHAR's lParam for a key going up.
const LPARAM CHAR_KEY_RELEASED = static_cast<LPARAM>(0x80000000u);

bool IsAimedAtDialog(HWND target) {
    HWND dialog = unzipState.ownerWindow;
    return target == dialog || GetParent(target) == dialog;
}

bool UserConfirmsAbort() {
    return ShowAnsiBox(unzipState.ownerWindow, GetMessage(MSG_ASK_ABORT),
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

}  // namespace

PumpTreatment SortPumpedMessage(UINT message, LPARAM lParam) {
    switch (message) {
    case WM_SETCURSOR:
    case WM_NCMOUSEMOVE:
    case WM_MOUSEMOVE:
        return PUMP_WAIT_CURSOR;
    case WM_VKEYTOITEM:
    case WM_KEYDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        return PUMP_ASK_ABORT;
    case WM_CHAR:
        return (lParam & CHAR_KEY_RELEASED) ? PUMP_ASK_ABORT : PUMP_DISCARD;
    default:
        return PUMP_DISPATCH;
    }
}

bool PumpAndCheckAbort() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        switch (SortPumpedMessage(message.message, message.lParam)) {
        case PUMP_WAIT_CURSOR:
            SetCursor(launchState.waitCursor);
            break;
        case PUMP_ASK_ABORT:
            if (IsAimedAtDialog(message.hwnd)) return UserConfirmsAbort();
            break;
        case PUMP_DISCARD:
            break;
        case PUMP_DISPATCH:
            TranslateMessage(&message);
            DispatchMessageA(&message);
            break;
        }
    }
    return false;
}
