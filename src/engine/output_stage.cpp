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

enum { PROGRESS_STEP = 65536 };

void RefreshMeter(bool sendPosition) {
    HWND owner = unzipState.ownerWindow;
    if (sendPosition) {
        SendDlgItemMessageA(owner, IDC_METER, METER_SETPOS,
                            ProgressPercent(unzipState.bytesWritten, sfxConfig.totalSize), 0);
    }
    InvalidateRect(GetDlgItem(owner, IDC_METER), nullptr, FALSE);
    UpdateWindow(owner);
}

int FlushOutput() {
    UnzipState& state = unzipState;
    if (state.memoryMode) {
        // The cursor stays where it is, so stages land one after another in
        // the caller's buffer.
        state.stageCount = 0;
        return 0;
    }
    state.bytesWritten += (uint32_t)state.stageCount;
    if (state.bytesWritten >= state.progressMark + PROGRESS_STEP) {
        state.progressMark = state.bytesWritten;
        RefreshMeter(state.meterVisible);
    }
    UpdateCrc(state.stageBuffer, (uint32_t)state.stageCount);
    CheckWrite((int)_lwrite(state.outputFile, (const char*)state.stageBuffer, (UINT)state.stageCount));
    state.stageCursor = state.stageBuffer;
    state.stageCount = 0;
    return 0;
}

void CheckWrite(int written) {
    if (written == -1 || written != unzipState.stageCount) {
        wsprintfA(launchState.messageBuffer, GetMessage(MSG_WRITE_ERROR), unzipState.currentFileName);
        ReportFailure(launchState.messageBuffer);
    }
    if (PumpAndCheckAbort()) AbortQuietly();
}

void FlushWindow(uint16_t count) {
    UnzipState& state = unzipState;
    const unsigned char* source = state.window;
    uint32_t left = count;
    while (left != 0) {
        uint32_t room = (uint32_t)(IO_UNIT - state.stageCount);
        uint32_t chunk = left < room ? left : room;
        MemCopyFast(state.stageCursor, source, chunk);
        state.stageCursor += chunk;
        state.stageCount += (int32_t)chunk;
        if (state.stageCount == IO_UNIT) FlushOutput();
        left -= chunk;
        source += chunk;
    }
}
