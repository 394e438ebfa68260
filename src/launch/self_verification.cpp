#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "launch/memory_block.h"
#include "launch/messages.h"
#include "launch/sfx_config.h"
#include "launch/text_util.h"

enum PeLayout {
    DOS_HEADER_SIZE = 64,
    DOS_OFS_PE_HEADER = 60,
    PE_HEADERS_SIZE = 248,  // signature 4, file header 20, optional header 224
    PE_OFS_ENTRY_POINT = 40,
};

// The first occurrence of the marker wins: the builder patches the first one
// it finds, so an earlier copy of these bytes is the block as far as the CRC
// is concerned.
static int32_t FindMarker(const unsigned char* block, uint32_t length, const unsigned char* marker) {
    if (length < SFX_MARKER_SIZE) return -1;
    for (uint32_t at = 0; at + SFX_MARKER_SIZE <= length; ++at) {
        if (MemEqual(block + at, marker, SFX_MARKER_SIZE)) return static_cast<int32_t>(at);
    }
    return -1;
}

static bool CrcOfSpanMatches(unsigned char* block, uint32_t spanEnd, uint32_t storedCrc,
                             const unsigned char* marker) {
    int32_t at = FindMarker(block, spanEnd, marker);
    if (at < 0) return false;
    // The file's copy of headerCrc counts as zero; a marker that ends the span
    // has fewer than four bytes after it, and only those are cleared.
    for (uint32_t i = 0; i < 4 && at + SFX_MARKER_SIZE + i < spanEnd; ++i) {
        block[at + SFX_MARKER_SIZE + i] = 0;
    }
    uint32_t start = 0;
    if (sfxConfig.flags & SFX_CRC_AFTER_PE_HEADER) {
        if (spanEnd < DOS_HEADER_SIZE) return false;
        uint32_t peOffset = ReadLe32(block + DOS_OFS_PE_HEADER);
        // A start beyond the span would fold bytes outside the block.
        if (peOffset > spanEnd || spanEnd - peOffset < PE_HEADERS_SIZE) return false;
        start = peOffset + PE_HEADERS_SIZE;
    }
    unzipState.crc = 0xFFFFFFFFu;
    UpdateCrc(block + start, spanEnd - start);
    return ~unzipState.crc == storedCrc;
}

void VerifyHeaderCrc(uint32_t spanEnd, uint32_t storedCrc, const unsigned char* marker) {
    if (spanEnd == 0) ReportHeaderCorrupt();
    unsigned char* block = static_cast<unsigned char*>(AcquireZeroed(spanEnd));
    if (!block) ReportHeaderCorrupt();
    bool intact = _llseek(unzipState.archiveFile, 0, FILE_BEGIN) == 0 &&
                  _lread(unzipState.archiveFile, block, spanEnd) == spanEnd &&
                  CrcOfSpanMatches(block, spanEnd, storedCrc, marker);
    ReleaseBlock(block);
    if (!intact) ReportHeaderCorrupt();
}

static bool ReadEntryPoint(HFILE image, unsigned char* headers, uint32_t* entryPoint) {
    if (_lread(image, headers, DOS_HEADER_SIZE) != DOS_HEADER_SIZE) return false;
    uint32_t peOffset = ReadLe32(headers + DOS_OFS_PE_HEADER);
    if (peOffset > 0x7FFFFFFFu) return false;
    LONG offset = static_cast<LONG>(peOffset);
    if (_llseek(image, offset, FILE_BEGIN) != offset) return false;
    if (_lread(image, headers, PE_HEADERS_SIZE) != PE_HEADERS_SIZE) return false;
    *entryPoint = ReadLe32(headers + PE_OFS_ENTRY_POINT);
    return true;
}

bool CheckEntryPoint() {
    unsigned char* headers = static_cast<unsigned char*>(AcquireZeroed(PE_HEADERS_SIZE));
    if (!headers) return false;
    bool matches = false;
    HFILE image = _lopen(unzipState.imagePath, OF_READ | OF_SHARE_DENY_NONE);
    if (image != HFILE_ERROR) {
        uint32_t entryPoint = 0;
        matches = ReadEntryPoint(image, headers, &entryPoint) && entryPoint == sfxConfig.entryPoint;
        _lclose(image);
    }
    ReleaseBlock(headers);
    return matches;
}

void ProbeEndRecord() {
    unsigned char signature[4];
    uint32_t recordOffset = sfxConfig.endRecordOffset;
    LONG offset = static_cast<LONG>(recordOffset);
    bool found = recordOffset <= 0x7FFFFFFFu &&
                 _llseek(unzipState.archiveFile, offset, FILE_BEGIN) == offset &&
                 _lread(unzipState.archiveFile, signature, 4) == 4 &&
                 MemEqual(signature, SIG_END_RECORD, 4);
    if (!found) ReportFailure(GetMessage(MSG_DAMAGED));
}
