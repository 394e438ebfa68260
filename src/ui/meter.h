// The "Meter" progress control, and the rules by which the main dialog shows
// it in place of its status line during an extraction.
#pragma once
#include <stdint.h>
#include "platform.h"

enum MeterMessage {
    METER_SETRANGE = WM_USER,
    METER_GETRANGE = WM_USER + 1,
    METER_SETPOS = WM_USER + 2,
    METER_GETPOS = WM_USER + 3,
};

enum MeterTiming {
    IDT_METER = 69,
    METER_DELAY_MS = 500,
    // An archive whose end record lies this far in, or a spanned one, shows
    // the meter from the start instead of waiting for the first tick.
    METER_AT_ONCE_OFFSET = 0x80000,
    // The status line and the meter change at most this often during a run:
    // each change is a round trip to the window server, and nobody reads
    // thousands of names a second.
    DISPLAY_INTERVAL_MS = 50,
    METER_TEXT_SIZE = 100,
    STATUS_TEXT_SIZE = 292,
};

// The identifier SetTimer returned for the meter delay; 0 when none runs.
extern UINT_PTR meterTimer;

void RegisterMeterClass(HINSTANCE instance);
LRESULT CALLBACK MeterWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Where the filled part ends on a meter `width` pixels wide.
int32_t MeterSplit(int32_t width, uint16_t position, uint16_t range);
// The percentage of `total` that `written` is; 0 when `total` is 0.
uint16_t ProgressPercent(uint32_t written, uint32_t total);

// The progress text shown for the current entry, in the status line while the
// meter is hidden: at once when the display is due, else by the first write
// that finds it due, or at the end of the run.
void ShowEntryStatus();
void ShowPendingStatus();
// True, and the display clock restarted, when DISPLAY_INTERVAL_MS have passed
// since the display last changed.
bool DisplayDue();

// The main dialog's meter steps: before a run, at each WM_TIMER (returns the
// dialog procedure's result), and after a run.
void PrepareMeter(HWND dialog);
INT_PTR MeterTimerTick(HWND dialog, WPARAM timerId);
void EndMeterRun(HWND dialog);

// Message 34 with the current entry's file name, bounded to `destSize` units.
void FormatProgressText(WCHAR* dest, int destSize);
