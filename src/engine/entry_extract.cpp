// One local entry, from the byte after its signature to the byte after its
// data and data descriptor: header, name, kind, folders, overwrite decision,
// password gate, then the data into its output file.
#include "engine/entry_extract.h"
#include "engine/unzip_state.h"
#include "engine/zip_records.h"
#include "engine/decoders/inflate.h"
#include "engine/decoders/lzma_decode.h"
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
    state.entryEncrypted = (state.entryHeader.flags & ENTRY_FLAG_ENCRYPTED) != 0;
    state.entryHasDescriptor = (state.entryHeader.flags & ENTRY_FLAG_DESCRIPTOR) != 0;
}

// A folder entry has no data of its own; should it carry some anyway, the
// data is passed over whatever its sizes claim, so the walk stays in step.
static void ExtractFolderEntry() {
    CreateEntryFolders(true);
    SkipArchiveBytes(unzipState.entryHeader.compressedSize);
}

static void ExtractFileEntry() {
    UnzipState& state = unzipState;
    // The stored name, before it becomes the output path.
    bool program = IsProgramEntry(state.currentFileNameW);
    BuildOutputPath();
    CreateEntryFolders(false);
    if (!ConfirmOverwrite()) {
        // Skipped whole, encryption header included, and never shown the gate.
        SkipArchiveBytes(state.entryHeader.compressedSize);
        return;
    }
    if (state.entryEncrypted) {
        // Method 99 still standing: an AES entry without a usable extra field.
        if (state.entryHeader.method == METHOD_AES) ReportFailure(GetMessage(MSG_BAD_METHOD));
        bool open = state.aes.strength ? ReadAesHeader() : ReadEncryptionHeader();
        if (!open) ReportFailure(GetMessage(state.password ? MSG_BAD_PASSWORD : MSG_NO_PASSWORD));
    }
    ExtractEntryData();
    if (program) launchState.programWritten = true;
}

// Bytes of the data descriptor still to pass after the data: none without
// one, fewer once it has been read for its CRC.
static uint32_t descriptorLeft;

// The extra field is read only where it matters: for the sizes of 4 GiB or
// more that stand in its ZIP64 field, in place of header sizes of 0xFFFFFFFF
// (such an entry's data descriptor has sizes of 8 bytes too), and for an AES
// entry's record. Any other entry's is passed over in one seek as before.
// Only as much as one fill holds is looked at (the input buffer is free until
// the entry's data is loaded); a record beyond that, never seen from a real
// writer, counts as missing. A missing size is reported by the caller, once
// the name has been checked and can be shown; a short read leaves the walk at
// the end, where it meets it.
static bool ReadLocalExtra() {
    UnzipState& state = unzipState;
    LocalEntryHeader& header = state.entryHeader;
    uint32_t length = header.extraLength;
    bool marked = header.compressedSize == ZIP64_MARK || header.uncompressedSize == ZIP64_MARK;
    bool aes = state.entryEncrypted && header.method == METHOD_AES;
    state.aes.strength = 0;
    descriptorLeft = state.entryHasDescriptor ? DATA_DESCRIPTOR_SIZE : 0;
    if (marked && descriptorLeft != 0) descriptorLeft = ZIP64_DESCRIPTOR_SIZE;
    if (!marked && !aes) {
        SkipArchiveBytes(length);
        return true;
    }
    uint32_t held = length < IO_UNIT ? length : (uint32_t)IO_UNIT;
    if (ReadArchive(state.inputBuffer, held) != (int32_t)held) return !marked;
    SkipArchiveBytes(length - held);
    if (aes) DecodeAesField(state.inputBuffer, held);
    return DecodeZip64Sizes(state.inputBuffer, held, &header);
}

// Writers that cannot seek back leave the sizes in the local header zero and
// give them only in the data descriptor. A forward reader cannot find the end
// of such data: taken as empty, the entry would replace a file with nothing
// and the walk would read on inside its data. A truly empty entry is followed
// at once by its descriptor, which tells the two apart.
static void RefuseDeferredSizes() {
    const LocalEntryHeader& header = unzipState.entryHeader;
    if (!unzipState.entryHasDescriptor || header.compressedSize != 0) return;
    unsigned char next[SIGNATURE_SIZE];
    int32_t got = ReadArchive(next, SIGNATURE_SIZE);
    if (got > 0) _llseek(unzipState.archiveFile, -got, FILE_CURRENT);
    // At the end of the file the walk reports the short read itself.
    if (got != SIGNATURE_SIZE || SameSignature(next, SIG_SPAN_MARKER)) return;
    ReportNamedFailure(MSG_SIZES_DEFERRED, unzipState.currentFileNameW);
}

void ExtractEntry() {
    UnzipState& state = unzipState;
    ReadLocalHeader();
    uint16_t nameLength = state.entryHeader.nameLength;
    if (nameLength > MAX_NAME_LENGTH) ReportFailure(GetMessage(MSG_NAME_TOO_LONG));
    ReadName(nameLength, state.entryPath);
    bool sizesKnown = ReadLocalExtra();
    state.compressedLeft = state.entryHeader.compressedSize;
    TextCopy(state.currentFileName, state.entryPath, PATH_BUFFER_SIZE);
    // The kind comes from the stored bytes: a name carried over to a
    // double-byte page may end in a trail byte that looks like a backslash.
    bool folder = nameLength > 0 && IsPathSeparator(state.entryPath[nameLength - 1]);
    CheckEntryName(nameLength);
    if (!sizesKnown) ReportNamedFailure(MSG_ZIP64_SIZES, state.currentFileNameW);
    RefuseDeferredSizes();
    if (folder) {
        ExtractFolderEntry();
    } else {
        ExtractFileEntry();
    }
    SkipArchiveBytes(descriptorLeft);
}

// How the entry's LZMA stream ended; a damaged one whose CRC matches all the
// same is still refused.
static int lzmaOutcome;

static void MoveEntryData() {
    UnzipState& state = unzipState;
    lzmaOutcome = LZMA_DECODED;
    // An empty entry, or an encrypted one that is only its encryption header:
    // nothing to read, and its method does not matter. An LZMA entry has had
    // its header loaded already, and maybe all its data with it.
    if (state.compressedLeft == 0 && !state.lzma) return;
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
    case METHOD_LZMA:
        ShowEntryStatus();
        lzmaOutcome = DecodeLzma((state.entryHeader.flags & ENTRY_FLAG_LZMA_MARKER) != 0);
        break;
    default:
        ReportFailure(GetMessage(MSG_BAD_METHOD));
    }
    // A stream that ends before its entry's data does leaves bytes unread;
    // passing over them keeps the walk on the next record. An AES entry
    // reads them instead, for its authentication code.
    if (state.aes.strength) return;
    SkipArchiveBytes(state.compressedLeft);
    state.compressedLeft = 0;
}

// An AES entry's data is written under a temporary name and takes the
// entry's name only once its authentication code has matched, replacing a
// file there only then (the overwrite decision was made before). Data that
// fails its code, or whose run stops before the code was read, never shows
// under the entry's name: every stop removes the temporary file
// (RunExtraction), and a process killed meanwhile leaves only that.
// Systems without MoveFileEx (95, 98: ANSI names only) remove the old file
// first.
static void GiveEntryItsName() {
    UnzipState& state = unzipState;
    BOOL named;
    if (state.entryWide) {
        named = MoveFileExW(state.temporaryPathW, state.entryPathW, MOVEFILE_REPLACE_EXISTING);
    } else {
        named = MoveFileExA(state.temporaryPath, state.entryPath, MOVEFILE_REPLACE_EXISTING);
        if (!named && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED) {
            DeleteFileA(state.entryPath);
            named = MoveFileA(state.temporaryPath, state.entryPath);
        }
    }
    if (!named) ReportNamedFailure(MSG_CANT_CREATE, state.currentFileNameW);
    state.temporaryMade = false;
}

// A writer that streams may leave the header's CRC zero and give the real one
// only in the descriptor after the data; the archive stands on it now.
static uint32_t ExpectedCrc() {
    const LocalEntryHeader& header = unzipState.entryHeader;
    if (!unzipState.entryHasDescriptor || header.crc32 != 0) return header.crc32;
    unsigned char descriptor[DATA_DESCRIPTOR_SIZE];
    int32_t got = ReadArchive(descriptor, DATA_DESCRIPTOR_SIZE);
    if (got != DATA_DESCRIPTOR_SIZE) {
        // Left for the walk to meet as the short read it is.
        if (got > 0) _llseek(unzipState.archiveFile, -got, FILE_CURRENT);
        return header.crc32;
    }
    descriptorLeft -= DATA_DESCRIPTOR_SIZE;
    if (!SameSignature(descriptor, SIG_SPAN_MARKER)) return header.crc32;
    return ReadLe32(descriptor + SIGNATURE_SIZE);
}

void ExtractEntryData() {
    UnzipState& state = unzipState;
    state.stageCursor = state.stageBuffer;
    state.crc = 0xFFFFFFFF;
    state.inputAvail = 0;
    state.stageCount = 0;
    // Its header and memory come first: a refused entry creates no file.
    if (state.entryHeader.method == METHOD_LZMA && state.compressedLeft != 0) StartLzmaEntry();
    CreateOutputFile();
    MoveEntryData();
    if (state.aes.strength && !AesCodeMatches()) ReportNamedFailure(MSG_NOT_AUTHENTIC, state.currentFileNameW);
    state.filesUnzipped++;
    if (state.stageCount > 0) FlushOutput();
    SetEntryTimes();
    _lclose(state.outputFile);
    state.outputFile = 0;
    if (state.aes.strength) GiveEntryItsName();
    state.crc = ~state.crc;
    uint32_t expected = ExpectedCrc();
    // AE-2 stores no CRC: its authentication code has vouched for the data.
    bool crcStored = !(state.aes.strength && state.aes.vendorVersion == 2);
    if (crcStored && state.crc != expected) ReportNamedFailure(MSG_BAD_CRC, state.currentFileNameW, state.crc, expected);
    if (lzmaOutcome != LZMA_DECODED) ReportNamedFailure(MSG_LZMA_DAMAGED, state.currentFileNameW);
    LogLine("Unzipped %s", state.currentFileNameW);
}

// The entry's file at its output path; the handle serves the _l calls.
static HFILE CreateEntryFile(DWORD disposition) {
    UnzipState& state = unzipState;
    HANDLE file = state.entryWide ? CreateFileFor(state.entryPathW, disposition)
                                  : CreateFileFor(state.entryPath, disposition);
    return file == INVALID_HANDLE_VALUE ? HFILE_ERROR : (HFILE)(INT_PTR)file;
}

// An entry's folder taken from memory (CreateEntryFolders) may have gone
// since it was made or found, the user having removed it: then the folders
// are looked for and made again, and the creation is tried once more.
HFILE OpenEntryFile(DWORD disposition) {
    UnzipState& state = unzipState;
    HFILE file = CreateEntryFile(disposition);
    if (file == HFILE_ERROR && state.folderFromMemory && GetLastError() == ERROR_PATH_NOT_FOUND) {
        state.knownFolderSize = 0;
        CreateEntryFolders(false);
        file = CreateEntryFile(disposition);
    }
    return file;
}

void CreateOutputFile() {
    UnzipState& state = unzipState;
    NoteCurrentFileName();
    // Made already where its creation answered the overwrite question.
    if (state.outputFile != 0) return;
    HFILE file = state.aes.strength ? CreateTemporaryFile() : OpenEntryFile(CREATE_ALWAYS);
    if (file == HFILE_ERROR) ReportNamedFailure(MSG_CANT_CREATE, state.currentFileNameW);
    state.outputFile = file;
}
