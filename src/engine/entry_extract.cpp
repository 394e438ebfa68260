// One local entry, from the byte after its signature to the byte after its
// data and data descriptor: header, name, kind, folders, overwrite decision,
// password gate, then the data into its output file.
#include "engine/entry_extract.h"
#include "engine/unzip_state.h"
#include "engine/zip_records.h"
#include "engine/inflate.h"
#include "launch/launch_state.h"
#include "launch/messages.h"
#include "launch/text_util.h"
#include "ui/meter.h"

static void ReadLocalHeader() {
    UnzipState& state = unzipState;
    unsigned char raw[LOCAL_HEADER_SIZE];
    ReadRecordAcrossVolumes(raw, LOCAL_HEADER_SIZE, READ_ERROR_LOCAL_HEADER_SPANNED,
                            READ_ERROR_LOCAL_HEADER);
    DecodeLocalHeader(raw, &state.entryHeader);
    state.compressedLeft = state.entryHeader.compressedSize;
    state.entryEncrypted = (state.entryHeader.flags & ENTRY_FLAG_ENCRYPTED) != 0;
    state.entryHasDescriptor = (state.entryHeader.flags & ENTRY_FLAG_DESCRIPTOR) != 0;
}

// A folder entry has no data of its own; should it carry some anyway, the
// data is passed over whatever its sizes claim, so the walk stays in step.
static void ExtractFolderEntry() {
    CreateEntryFolders();
    SkipArchiveBytes(unzipState.entryHeader.compressedSize);
}

static void ExtractFileEntry() {
    UnzipState& state = unzipState;
    BuildOutputPath();
    CreateEntryFolders();
    if (!ConfirmOverwrite()) {
        // Skipped whole, encryption header included, and never shown the gate.
        SkipArchiveBytes(state.entryHeader.compressedSize);
        return;
    }
    if (state.entryEncrypted && !ReadEncryptionHeader()) {
        ReportFailure(GetMessage(state.password ? MSG_BAD_PASSWORD : MSG_NO_PASSWORD));
    }
    ExtractEntryData();
}

// Writers that cannot seek back leave the sizes in the local header zero and
// give them only in the data descriptor. A forward reader cannot find the end
// of such data: taken as empty, the entry would replace a file with nothing
// and the walk would read on inside its data. An empty stored entry looks
// the same and is genuine; a deflated stream is never empty.
static void RefuseDeferredSizes() {
    const LocalEntryHeader& header = unzipState.entryHeader;
    if (!(header.flags & ENTRY_FLAG_DESCRIPTOR) || header.compressedSize != 0) return;
    if (header.method == METHOD_STORED && header.uncompressedSize == 0) return;
    wsprintfA(launchState.messageBuffer, GetMessage(MSG_SIZES_DEFERRED), unzipState.currentFileName);
    ReportFailure(launchState.messageBuffer);
}

void ExtractEntry() {
    UnzipState& state = unzipState;
    ReadLocalHeader();
    uint16_t nameLength = state.entryHeader.nameLength;
    if (nameLength > MAX_NAME_LENGTH) ReportFailure(GetMessage(MSG_NAME_TOO_LONG));
    ReadName(nameLength, state.entryPath);
    SkipArchiveBytes(state.entryHeader.extraLength);
    TextCopy(state.currentFileName, state.entryPath, PATH_BUFFER_SIZE);
    CheckEntryName(state.entryPath);
    RefuseDeferredSizes();
    if (IsPathSeparator(state.entryPath[nameLength - 1])) {
        ExtractFolderEntry();
    } else {
        ExtractFileEntry();
    }
    if (state.entryHasDescriptor) SkipArchiveBytes(DATA_DESCRIPTOR_SIZE);
}

static void CopyStoredData() {
    UnzipState& state = unzipState;
    uint16_t cell = 0;
    while (NextByte(&cell)) {
        *state.stageCursor++ = (unsigned char)cell;
        if (++state.stageCount == IO_UNIT) FlushOutput();
    }
}

static void MoveEntryData() {
    UnzipState& state = unzipState;
    // An empty entry, or an encrypted one that is only its encryption header:
    // nothing to read, and its method does not matter.
    if (state.compressedLeft == 0) return;
    switch (state.entryHeader.method) {
    case METHOD_STORED:
        ShowEntryStatus();
        CopyStoredData();
        break;
    case METHOD_DEFLATED:
        // A damaged stream shows in the CRC comparison, not here.
        ShowEntryStatus();
        Inflate();
        break;
    default:
        ReportFailure(GetMessage(MSG_BAD_METHOD));
    }
    // A stream that ends before its entry's data does leaves bytes unread;
    // passing over them keeps the walk on the next record.
    SkipArchiveBytes(state.compressedLeft);
    state.compressedLeft = 0;
}

static void WriteLastStage() {
    UnzipState& state = unzipState;
    if (state.stageCount <= 0) return;
    UpdateCrc(state.stageBuffer, (uint32_t)state.stageCount);
    CheckWrite((int)_lwrite(state.outputFile, (const char*)state.stageBuffer, (UINT)state.stageCount));
}

void ExtractEntryData() {
    UnzipState& state = unzipState;
    state.stageCursor = state.stageBuffer;
    state.crc = 0xFFFFFFFF;
    state.inputAvail = 0;
    state.stageCount = 0;
    CreateOutputFile();
    MoveEntryData();
    state.filesUnzipped++;
    WriteLastStage();
    SetEntryTimes();
    _lclose(state.outputFile);
    state.outputFile = 0;
    state.crc = ~state.crc;
    if (state.crc != state.entryHeader.crc32) {
        wsprintfA(launchState.messageBuffer, GetMessage(MSG_BAD_CRC), state.currentFileName,
                  (unsigned long)state.crc, (unsigned long)state.entryHeader.crc32);
        ReportFailure(launchState.messageBuffer);
    }
}

void CreateOutputFile() {
    UnzipState& state = unzipState;
    TextCopy(state.currentFileName, state.entryPath, PATH_BUFFER_SIZE);
    HFILE file = _lcreat(state.entryPath, 0);
    if (file == HFILE_ERROR) {
        wsprintfA(launchState.messageBuffer, GetMessage(MSG_CANT_CREATE), state.currentFileName);
        ReportFailure(launchState.messageBuffer);
    }
    state.outputFile = file;
}
