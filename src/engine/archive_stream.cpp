// The input side of the streams: entry data loaded from the archive in fills
// of at most IO_UNIT bytes and handed out one byte at a time; in memory mode
// the caller's bytes are the whole input.
#include "engine/unzip_state.h"
#include "engine/zip_records.h"
#include "launch/messages.h"

int32_t FillInput() {
    UnzipState& state = unzipState;
    if (state.compressedLeft == 0 || state.memoryMode) {
        state.inputAvail = 0;
        return 0;
    }
    PumpWhenDue();
    int32_t wanted = state.compressedLeft < IO_UNIT ? (int32_t)state.compressedLeft : IO_UNIT;
    int32_t got = ReadArchive(state.inputBuffer, (uint32_t)wanted);
    state.inputAvail = got;
    int32_t expected = wanted;
    if (state.spanned && got != wanted && got != -1) {
        // The volume ended inside the entry: a partial fill is used as it is
        // and the rest follows from the next disk; an empty one is repeated
        // there at once. Should the new volume give nothing either, the fill
        // is short: handing out "no data" with data still due would end the
        // entry early and leave the cursor on nothing.
        RequestVolume((uint16_t)(state.currentDisk + 1), state.volumesNamedExe);
        if (got == 0) got = ReadArchive(state.inputBuffer, (uint32_t)wanted);
        if (got > 0) expected = got;
    }
    if (got != expected) ReportReadError(READ_ERROR_FILL);
    state.compressedLeft -= (uint32_t)got;
    state.inputCursor = state.inputBuffer;
    // Deciphered as loaded, so everything downstream sees plain bytes.
    if (state.entryEncrypted) {
        if (state.aes.strength) {
            DecryptAesRun(state.inputBuffer, got);
        } else {
            DecryptBuffer(state.inputBuffer, got);
        }
    }
    state.inputAvail = got - 1;
    return got;
}

int NextByte(uint16_t* cell) {
    UnzipState& state = unzipState;
    int32_t before = state.inputAvail--;
    if (before <= 0 && FillInput() == 0) return 0;
    *cell = *state.inputCursor++;
    return 8;
}

// Stored data goes on in runs of loaded bytes, none longer than the stage has
// room for: fills, writes and pumps then come exactly where taking the bytes
// one by one through NextByte puts them, and a full fill meeting an empty
// stage is written from where it was loaded.
void CopyStoredData() {
    UnzipState& state = unzipState;
    for (;;) {
        int32_t pending = state.inputAvail;
        if (pending <= 0 && (pending = FillInput()) == 0) return;
        uint32_t room = (uint32_t)(IO_UNIT - state.stageCount);
        uint32_t chunk = (uint32_t)pending < room ? (uint32_t)pending : room;
        const unsigned char* run = state.inputCursor;
        state.inputCursor += chunk;
        state.inputAvail = pending - (int32_t)chunk;
        PassToStage(run, chunk);
    }
}

void ReadName(uint16_t length, char* buffer) {
    if (ReadArchive(buffer, length) != (int32_t)length) ReportReadError(READ_ERROR_NAME);
    buffer[length] = '\0';
}
