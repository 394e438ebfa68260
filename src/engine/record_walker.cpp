// The extraction driver and the forward walk over the appended archive:
// record by record from the first local header to the end record, with no
// look-up through the central directory.
#include "engine/entry_extract.h"
#include "engine/unzip_state.h"
#include "engine/zip_records.h"
#include "engine/decoders/lzma_decode.h"
#include "launch/abort_trap.h"
#include "launch/launch_state.h"
#include "launch/messages.h"
#include "launch/sfx_config.h"

// What the walk does after a signature; single files and spanned sets differ
// only in the central directory and in data they do not recognise.
enum WalkStep {
    WALK_EXTRACT,
    WALK_SKIP_CENTRAL,
    WALK_END_RECORD,
    WALK_STOP,
    WALK_PASS,
    WALK_REFUSE,
};

struct WalkRule {
    const unsigned char* signature;
    uint8_t singleStep;
    uint8_t spannedStep;
};

// A spanned set's walk ends at its first central header: the rest of the
// directory lies on later disks that nobody should be asked for. Its span
// marker, like anything unknown there, is passed over four bytes at a time.
// The ZIP64 end record, which an archive of 65,535 entries or more has after
// its central directory, ends the walk as the end record does: all that
// follows it is its locator and the end record, of which nothing is used.
static const WalkRule WALK_RULES[] = {
    {SIG_LOCAL_HEADER, WALK_EXTRACT, WALK_EXTRACT},
    {SIG_CENTRAL_HEADER, WALK_SKIP_CENTRAL, WALK_STOP},
    {SIG_END_RECORD, WALK_END_RECORD, WALK_END_RECORD},
    {SIG_ONE_DISK_MARKER, WALK_PASS, WALK_PASS},
    {SIG_ZIP64_END_RECORD, WALK_STOP, WALK_STOP},
};

static AbortTrap runTrap;

static WalkStep StepFor(const unsigned char* signature) {
    bool spanned = unzipState.spanned;
    for (const WalkRule& rule : WALK_RULES) {
        if (SameSignature(signature, rule.signature)) {
            return (WalkStep)(spanned ? rule.spannedStep : rule.singleStep);
        }
    }
    return spanned ? WALK_PASS : WALK_REFUSE;
}

// The image, and a set whose volumes are named .EXE, hold the archive from
// archiveStart; a set named .ZIP holds it from the first byte of the volume.
static void PositionArchive() {
    if (unzipState.spanned) RequestVolume(1, unzipState.volumesNamedExe);
    if (unzipState.spanned && !unzipState.volumesNamedExe) return;
    LONG landed = _llseek(unzipState.archiveFile, (LONG)sfxConfig.archiveStart, FILE_BEGIN);
    if ((uint32_t)landed != sfxConfig.archiveStart) ReportFailure(GetMessage(MSG_IO_ERROR));
}

int RunExtraction() {
    unzipState.busy = true;
    unzipState.pumpTick = GetTickCount();
    // The user may have changed the disk since the last run.
    unzipState.knownFolderSize = 0;
    SetCursor(launchState.waitCursor);
    TakeExtractionTrap(&runTrap);
    if (TRAP_RESUMED(runTrap)) {
        // The partial file stays on disk as far as it was written; an AES
        // entry's temporary file, not authenticated yet, goes.
        if (unzipState.outputFile != 0) _lclose(unzipState.outputFile);
        unzipState.outputFile = 0;
        DiscardTemporaryFile();
        ReleaseLzma();
    } else {
        PositionArchive();
        WalkRecords();
    }
    DisarmExtractionTrap();
    SetCursor(launchState.arrowCursor);
    unzipState.busy = false;
    return runTrap.code;
}

void WalkRecords() {
    for (;;) {
        // Entries without data make no write, and so no pump of their own.
        PumpWhenDue();
        unsigned char signature[SIGNATURE_SIZE];
        ReadRecordAcrossVolumes(signature, SIGNATURE_SIZE, READ_ERROR_SIGNATURE_SPANNED,
                                READ_ERROR_SIGNATURE);
        switch (StepFor(signature)) {
        case WALK_EXTRACT:
            ExtractEntry();
            break;
        case WALK_SKIP_CENTRAL:
            SkipCentralHeader();
            break;
        case WALK_END_RECORD:
            ReadEndRecord();
            return;
        case WALK_STOP:
            return;
        case WALK_PASS:
            break;
        case WALK_REFUSE:
            ReportFailure(GetMessage(MSG_BAD_HEADER));
        }
    }
}

void SkipCentralHeader() {
    unsigned char raw[CENTRAL_HEADER_SIZE];
    if (ReadArchive(raw, CENTRAL_HEADER_SIZE) != CENTRAL_HEADER_SIZE) {
        ReportReadError(READ_ERROR_CENTRAL_HEADER);
    }
    CentralEntryHeader header;
    DecodeCentralHeader(raw, &header);
    if (header.nameLength > MAX_NAME_LENGTH) ReportFailure(GetMessage(MSG_NAME_TOO_LONG));
    ReadName(header.nameLength, unzipState.entryPath);
    SkipArchiveBytes(header.extraLength);
    SkipArchiveBytes(header.commentLength);
}

void ReadEndRecord() {
    unsigned char raw[END_RECORD_SIZE];
    if (ReadArchive(raw, END_RECORD_SIZE) != END_RECORD_SIZE) ReportReadError(READ_ERROR_END_RECORD);
    EndOfCentralDirectory record;
    DecodeEndRecord(raw, &record);
    SkipArchiveBytes(record.commentLength);
}
