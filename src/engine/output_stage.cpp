// The output side of the streams: decoded bytes collect in the stage; every
// full stage is folded into the CRC-32, counted for the meter, written and
// followed by the abort pump. In memory mode the stage is the caller's buffer.
#include "engine/output_stage.h"
#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "launch/messages.h"
#include "launch/sfx_config.h"
#include "launch/text_util.h"
#include "ui/abort_pump.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"

enum {
    PROGRESS_STEP = 65536,
    // The user can stop the run, and the dialog is painted, at least this
    // often however slow the reads or the work between writes.
    PUMP_INTERVAL_MS = 100,
};

void RefreshMeter(bool sendPosition) {
    HWND owner = unzipState.ownerWindow;
    if (sendPosition) {
        SendDlgItemMessageA(owner, IDC_METER, METER_SETPOS,
                            ProgressPercent(unzipState.bytesWritten, sfxConfig.totalSize), 0);
    }
    InvalidateRect(GetDlgItem(owner, IDC_METER), nullptr, FALSE);
    UpdateWindow(owner);
}

// Every write of output data, a full stage or an entry's last one: counted,
// shown when the display is due, folded into the CRC-32, written, checked.
// `data` is the stage buffer, or the same bytes where they already lie in
// one piece, which saves copying them into an empty stage first.
static void WriteStage(const unsigned char* data) {
    UnzipState& state = unzipState;
    state.bytesWritten += (uint32_t)state.stageCount & ~(uint32_t)(COUNTED_UNIT - 1);
    bool meterStep = state.bytesWritten >= state.progressMark + PROGRESS_STEP;
    if ((meterStep || state.statusPending) && DisplayDue()) {
        ShowPendingStatus();
        if (meterStep) {
            state.progressMark = state.bytesWritten;
            RefreshMeter(state.meterVisible);
        }
    }
    UpdateCrc(data, (uint32_t)state.stageCount);
    CheckWrite((int)_lwrite(state.outputFile, (const char*)data, (UINT)state.stageCount));
    state.stageCursor = state.stageBuffer;
    state.stageCount = 0;
}

int FlushOutput() {
    UnzipState& state = unzipState;
    if (state.memoryMode) {
        // The cursor stays where it is, so stages land one after another in
        // the caller's buffer.
        state.stageCount = 0;
        return 0;
    }
    WriteStage(state.stageBuffer);
    return 0;
}

static void Pump() {
    bool abort = PumpAndCheckAbort();
    unzipState.pumpTick = GetTickCount();
    if (abort) AbortQuietly();
}

void CheckWrite(int written) {
    if (written == -1 || written != unzipState.stageCount) {
        ReportNamedFailure(MSG_WRITE_ERROR, unzipState.currentFileNameW);
    }
    Pump();
}

void PumpWhenDue() {
    if (GetTickCount() - unzipState.pumpTick >= PUMP_INTERVAL_MS) Pump();
}

void PassToStage(const unsigned char* source, uint32_t count) {
    UnzipState& state = unzipState;
    if (state.memoryMode) {
        // The caller's buffer is the stage: one copy, and the stage count
        // goes round as every full stage's flush would set it.
        MemCopyFast(state.stageCursor, source, count);
        state.stageCursor += count;
        state.stageCount = (int32_t)(((uint32_t)state.stageCount + count) % IO_UNIT);
        return;
    }
    while (count != 0) {
        if (state.stageCount == 0 && count >= IO_UNIT) {
            // A whole stage's worth in one piece is written from where it is.
            state.stageCount = IO_UNIT;
            WriteStage(source);
            count -= IO_UNIT;
            source += IO_UNIT;
            continue;
        }
        uint32_t room = (uint32_t)(IO_UNIT - state.stageCount);
        uint32_t chunk = count < room ? count : room;
        MemCopyFast(state.stageCursor, source, chunk);
        state.stageCursor += chunk;
        state.stageCount += (int32_t)chunk;
        if (state.stageCount == IO_UNIT) FlushOutput();
        count -= chunk;
        source += chunk;
    }
}

void FlushWindow(uint16_t count) {
    UnzipState& state = unzipState;
    uint32_t passed = state.windowPassed;
    state.windowPassed = 0;
    if (count > passed) PassToStage(state.window + passed, count - passed);
}
