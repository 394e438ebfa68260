// What the fuzz targets share: a reader over the fuzzer's bytes, one sandbox
// folder per process with bystander files that no run may touch, images made
// in memory around a synthetic stub, message boxes answered from the input,
// the engine set up as the launch leaves it, and the check that nothing
// outside the destination changed. Header only: each target is one file.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "launch/sfx_config.h"
#include "native_control.h"
#include "resources/packed_store.h"
#include "support/image_builder.h"
#include "support/sandbox_listing.h"
#include "support/zip_writer.h"

namespace fuzzworld {

// Takes the input front to back; past its end every read yields zeros.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    uint32_t U32() { return static_cast<uint32_t>(U16()) | static_cast<uint32_t>(U16()) << 16; }
    std::string Take(size_t count) {
        size_t n = count < size - at ? count : size - at;
        std::string bytes(reinterpret_cast<const char*>(data + at), n);
        at += n;
        return bytes;
    }
    std::string Rest() { return Take(size - at); }
};

// The sandbox root, made once per process and removed at its end. Drive C:
// is <root>/c; the destination of every run is C:\dest.
inline const std::string& Root() {
    static std::string root;
    if (root.empty()) {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/sfxfuzz-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data())) abort();
        root = name.data();
        atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
        });
    }
    return root;
}

inline const char* DEST = "C:\\dest";
inline const char* DEST_RELATIVE = "c/dest";

inline void Write(const std::string& relative, const std::string& bytes) {
    std::string path = Root() + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) abort();
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

// Empties the sandbox and lays out the bystanders: a file beside the
// destination, one at the drive's root, a folder whose name starts like the
// destination's, a read-only file, and a file on a second drive.
inline void FreshSandbox() {
    std::error_code ignored;
    for (const auto& item : std::filesystem::directory_iterator(Root())) {
        std::filesystem::remove_all(item.path(), ignored);
    }
    Write("c/keep.txt", "kept");
    Write("c/dest2/keep.txt", "kept too");
    Write("c/Work/readonly.txt", "read only");
    chmod((Root() + "/c/Work/readonly.txt").c_str(), 0444);
    Write("e/other.txt", "on drive E:");
}

inline void MapSandboxDrives() {
    if (!NativeMapDrive('C', (Root() + "/c").c_str())) abort();
    if (!NativeMapDrive('E', (Root() + "/e").c_str())) abort();
    std::filesystem::create_directories(Root() + "/share");
    NativeMapShare("server", "share", (Root() + "/share").c_str());
    NativeSetCurrentDirectory("C:\\");
}

// Everything outside the destination, for comparison before and after a run.
inline SandboxListing Outside() { return ListSandbox(Root(), {DEST_RELATIVE}); }

inline void CheckNothingOutsideChanged(const SandboxListing& before) {
    std::string changes = DescribeSandboxChanges(before, Outside());
    if (!changes.empty()) {
        fprintf(stderr, "a run changed the sandbox outside %s:\n%s", DEST, changes.c_str());
        abort();
    }
}

// Message boxes answered with buttons they have, chosen by the input's
// answer bytes; once those are used up, or after `limit` boxes, every box is
// answered with the button that ends things (Cancel, Abort, No), so retries
// and repeated prompts cannot go on forever.
inline int EndingAnswer(UINT buttons) {
    switch (buttons) {
    case MB_OKCANCEL: case MB_RETRYCANCEL: case MB_YESNOCANCEL: return IDCANCEL;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNO: return IDNO;
    default: return IDOK;
    }
}

inline int ChosenAnswer(UINT buttons, uint8_t choice) {
    static const int okCancel[] = {IDOK, IDCANCEL};
    static const int retryCancel[] = {IDRETRY, IDCANCEL};
    static const int yesNo[] = {IDYES, IDNO};
    static const int yesNoCancel[] = {IDYES, IDNO, IDCANCEL};
    static const int abortRetryIgnore[] = {IDABORT, IDRETRY, IDIGNORE};
    switch (buttons) {
    case MB_OKCANCEL: return okCancel[choice % 2];
    case MB_RETRYCANCEL: return retryCancel[choice % 2];
    case MB_YESNO: return yesNo[choice % 2];
    case MB_YESNOCANCEL: return yesNoCancel[choice % 3];
    case MB_ABORTRETRYIGNORE: return abortRetryIgnore[choice % 3];
    default: return IDOK;
    }
}

struct BoxScript {
    std::string answers;
    size_t next = 0;
    int seen = 0;
    int limit = 24;

    int Answer(const BoxRecord& box) {
        ++seen;
        if (seen > limit || next >= answers.size()) return EndingAnswer(box.Buttons());
        return ChosenAnswer(box.Buttons(), static_cast<uint8_t>(answers[next++]));
    }
};

// ---------------------------------------------------------------------------
// Images: the synthetic stub with its configuration block filled in, the
// header text, then the archive.
struct ImageFields {
    uint32_t flags = SFX_AUTO_UNZIP;
    uint32_t totalSize = 1;
    bool trueCrc = false;        // else headerCrc 0: no check
    bool headerText = true;      // else headerTextOffset 0
    bool probeEndRecord = false; // endRecordOffset at the last end record of the archive
    uint32_t endRecordOffset = 0;  // when not probing at the true one: as given
    uint16_t completeMark = 1;
    bool wrongEntryPoint = false;
};

inline void Put32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

inline std::string MakeImage(const ImageFields& fields, const std::string& headerText,
                             const std::string& archive) {
    static const std::string stub = SyntheticStub();
    static const size_t block = stub.find(std::string("RDQ\x01sfx\x02", 8));
    std::string image = stub + headerText;
    uint32_t archiveStart = static_cast<uint32_t>(image.size());
    image += archive;
    Put32(image, block + SFX_OFS_ARCHIVE_START, archiveStart);
    Put32(image, block + SFX_OFS_HEADER_TEXT, fields.headerText ? static_cast<uint32_t>(stub.size()) : 0);
    uint32_t endRecord = fields.endRecordOffset;
    if (fields.probeEndRecord) {
        size_t found = archive.rfind(std::string("PK\5\6", 4));
        endRecord = found == std::string::npos ? 0 : archiveStart + static_cast<uint32_t>(found);
    }
    Put32(image, block + SFX_OFS_END_RECORD, endRecord);
    Put32(image, block + SFX_OFS_TOTAL_SIZE, fields.totalSize);
    Put32(image, block + SFX_OFS_FLAGS, fields.flags);
    image[block + SFX_OFS_COMPLETE_MARK] = static_cast<char>(fields.completeMark);
    image[block + SFX_OFS_COMPLETE_MARK + 1] = static_cast<char>(fields.completeMark >> 8);
    Put32(image, block + SFX_OFS_ENTRY_POINT, fields.wrongEntryPoint ? 0x2000 : 0x1000);
    if (fields.trueCrc) {
        size_t start = (fields.flags & SFX_CRC_AFTER_PE_HEADER) ? 0x80 + 248 : 0;
        Put32(image, block + SFX_OFS_HEADER_CRC, zipw::Crc32(image.substr(start, archiveStart - start)));
    }
    return image;
}

// ---------------------------------------------------------------------------
// The engine as the launch leaves it, for targets that run the extraction
// alone: buffers, signatures, CRC table, message table, destination.
struct EngineBuffers {
    unsigned char input[IO_BUFFER_SIZE];
    unsigned char stage[IO_BUFFER_SIZE];
    unsigned char window[WINDOW_BUFFER_SIZE];
    char messages[MESSAGE_BUFFER_SIZE];
};

inline void PrepareEngine(EngineBuffers* buffers) {
    AssembleSignatures();
    std::memset(buffers, 0, sizeof *buffers);
    unzipState.inputBuffer = buffers->input;
    unzipState.stageBuffer = buffers->stage;
    unzipState.window = buffers->window;
    launchState.messageBuffer = buffers->messages;
    launchState.waitCursor = LoadCursorA(nullptr, IDC_WAIT);
    launchState.arrowCursor = LoadCursorA(nullptr, IDC_ARROW);
    unzipState.archiveFile = HFILE_ERROR;
    unzipState.currentDisk = 1;
    BuildCrcTable();
    UnpackMessageTable();
    std::strcpy(unzipState.destFolder, DEST);
    sfxConfig.totalSize = 1000000;
}

// Closes what an engine run left open, then resets the native world (which
// releases every block the run left allocated).
inline void EndEngineRun() {
    if (unzipState.archiveFile != HFILE_ERROR) _lclose(unzipState.archiveFile);
    unzipState.archiveFile = HFILE_ERROR;
    if (unzipState.outputFile != 0) _lclose(unzipState.outputFile);
    unzipState.outputFile = 0;
    NativeReset();
}

}  // namespace fuzzworld
