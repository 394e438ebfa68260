// When the meter takes the place of the status line during a run, what it is
// told, and the per-entry status text while it is hidden.
#include "ui/meter.h"
#include "engine/unzip_state.h"
#include "launch/messages.h"
#include "launch/sfx_config.h"
#include "ui/main_dialog.h"
#include "ui/shown_names.h"

UINT_PTR meterTimer;

namespace {

void HideStatusLine(HWND dialog) {
    HWND status = GetDlgItem(dialog, IDC_STATUS);
    if (status) ShowWindow(status, SW_HIDE);
}

void StopMeterTimer(HWND dialog) {
    if (meterTimer != 0) KillTimer(dialog, IDT_METER);
    meterTimer = 0;
}

void RedrawNow(HWND window) {
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
}

}  // namespace

void FormatProgressText(WCHAR* dest, int destSize) {
    FormatNamed(dest, destSize, GetMessage(MSG_UNZIPPING), FileNamePart(unzipState.currentFileNameW));
}

bool DisplayDue() {
    DWORD now = GetTickCount();
    if (now - unzipState.displayTick < DISPLAY_INTERVAL_MS) return false;
    unzipState.displayTick = now;
    return true;
}

// Shows the entry current now, whichever it is: the one that left its text
// waiting may be long done.
void ShowPendingStatus() {
    if (!unzipState.statusPending) return;
    unzipState.statusPending = false;
    // A visible meter draws the same text at its next paint.
    if (unzipState.meterVisible) return;
    WCHAR text[STATUS_TEXT_SIZE];
    FormatProgressText(text, STATUS_TEXT_SIZE);
    HWND status = GetDlgItem(unzipState.ownerWindow, IDC_STATUS);
    SetShownText(status, text);
    InvalidateRect(status, nullptr, FALSE);
}

void ShowEntryStatus() {
    if (unzipState.meterVisible) return;
    unzipState.statusPending = true;
    if (DisplayDue()) ShowPendingStatus();
}

void PrepareMeter(HWND dialog) {
    unzipState.meterVisible = false;
    HWND meter = GetDlgItem(dialog, IDC_METER);
    if (!meter) return;
    SendMessageA(meter, METER_SETPOS, 0, 0);
    SendMessageA(meter, METER_SETRANGE, 100, 0);
    meterTimer = 0;
    bool small = static_cast<int32_t>(sfxConfig.endRecordOffset) < METER_AT_ONCE_OFFSET;
    if (small && !(sfxConfig.flags & SFX_SPANNED)) {
        meterTimer = SetTimer(dialog, IDT_METER, METER_DELAY_MS, nullptr);
    }
    if (meterTimer != 0) return;
    HideStatusLine(dialog);
    ShowWindow(meter, SW_SHOW);
    unzipState.meterVisible = true;
}

INT_PTR MeterTimerTick(HWND dialog, WPARAM timerId) {
    if (timerId != IDT_METER) return FALSE;
    // A question box of ours is up: the next tick decides instead.
    if (GetLastActivePopup(dialog) != dialog) return FALSE;
    StopMeterTimer(dialog);
    HWND meter = GetDlgItem(dialog, IDC_METER);
    // A run already a third done when the delay ends keeps the status line.
    if (!meter || !unzipState.busy || unzipState.bytesWritten >= sfxConfig.totalSize / 3) {
        return FALSE;
    }
    HideStatusLine(dialog);
    unzipState.meterVisible = true;
    ShowWindow(meter, SW_SHOW);
    InvalidateRect(meter, nullptr, FALSE);
    return FALSE;
}

void EndMeterRun(HWND dialog) {
    ShowPendingStatus();
    StopMeterTimer(dialog);
    SendDlgItemMessageA(dialog, IDC_METER, METER_SETPOS, 100, 0);
    RedrawNow(unzipState.ownerWindow);
    HWND meter = GetDlgItem(dialog, IDC_METER);
    if (meter && unzipState.meterVisible) ShowWindow(meter, SW_HIDE);
    RedrawNow(unzipState.ownerWindow);
}
