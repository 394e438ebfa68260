// The LZMA header at the start of an entry's data, and the decoder its
// properties ask for: the header is checked and the memory allocated before
// the entry's output file exists, so a refused entry writes nothing.
#include "engine/decoders/lzma_decode.h"
#include "engine/decoders/lzma_internal.h"
#include "engine/entry_extract.h"
#include "engine/unzip_state.h"
#include "launch/text_util.h"
#include "launch/memory_block.h"
#include "launch/messages.h"

enum LzmaHeader {
    // Version of the writer's SDK (2 bytes, not checked), size of the
    // properties (2 bytes, always 5), then the properties: one byte of
    // (pb * 5 + lp) * 9 + lc, and the dictionary size in 4 bytes.
    LZMA_HEADER_SIZE = 9,
    LZMA_PROPERTIES_SIZE = 5,
    LZMA_PROPERTIES_LIMIT = 9 * 5 * 5,   // lc <= 8, lp <= 4, pb <= 4
    LZMA_MIN_DICTIONARY = 4096,
};

// The largest dictionary an entry may ask for: the builder never writes
// more, and a self-extractor should not claim more memory than that.
static const uint32_t LZMA_MAX_DICTIONARY = 64u << 20;

void ReleaseLzma() {
    ReleaseBlock(unzipState.lzma);
    unzipState.lzma = nullptr;
}

static void RefuseLzmaEntry() {
    ReleaseLzma();
    ReportNamedFailure(MSG_LZMA_REFUSED, unzipState.currentFileNameW);
}

// The window: the declared dictionary in whole output pieces, so that a full
// window's output goes out in whole pieces from where it lies; but no larger
// than the entry's output, which then never wraps.
static uint32_t WindowSizeFor(uint32_t dictSize, uint64_t outputSize) {
    uint64_t size = ((uint64_t)dictSize + IO_UNIT - 1) & ~(uint64_t)(IO_UNIT - 1);
    if (outputSize < size) size = outputSize < LZMA_MIN_DICTIONARY ? (uint64_t)LZMA_MIN_DICTIONARY : outputSize;
    return (uint32_t)size;
}

void StartLzmaEntry() {
    UnzipState& state = unzipState;
    ReleaseLzma();
    NoteCurrentFileName();
    unsigned char header[LZMA_HEADER_SIZE];
    for (unsigned i = 0; i < LZMA_HEADER_SIZE; ++i) {
        uint16_t cell;
        if (NextByte(&cell) == 0) RefuseLzmaEntry();
        header[i] = (unsigned char)cell;
    }
    unsigned properties = header[4];
    uint32_t dictSize = ReadLe32(header + 5);
    if (ReadLe16(header + 2) != LZMA_PROPERTIES_SIZE || properties >= LZMA_PROPERTIES_LIMIT ||
        dictSize > LZMA_MAX_DICTIONARY) {
        RefuseLzmaEntry();
    }
    if (dictSize < LZMA_MIN_DICTIONARY) dictSize = LZMA_MIN_DICTIONARY;
    unsigned lc = properties % 9, lp = properties / 9 % 5, pb = properties / 45;
    uint32_t literalCount = (uint32_t)LZMA_LITERAL_CODER << (lc + lp);
    uint32_t windowSize = WindowSizeFor(dictSize, state.entryHeader.uncompressedSize);
    // At most 6 MiB of literal coders (lc + lp = 12) and a 64 MiB window.
    uint32_t bytes = (uint32_t)sizeof(LzmaDecoder) + literalCount * 2 + windowSize;
    LzmaDecoder* decoder = (LzmaDecoder*)AcquireZeroed(bytes);
    if (!decoder) RefuseLzmaEntry();
    state.lzma = decoder;
    decoder->literal = (uint16_t*)(decoder + 1);
    decoder->window = (unsigned char*)(decoder->literal + literalCount);
    decoder->dictSize = dictSize;
    decoder->windowSize = windowSize;
    decoder->lc = (uint8_t)lc;
    decoder->lpMask = (uint8_t)((1u << lp) - 1);
    decoder->pbMask = (uint8_t)((1u << pb) - 1);
    // Every probability starts at one half; the literal coders follow the
    // record's own, with only the two pointers between them.
    uint16_t* prob = (uint16_t*)&decoder->probs;
    for (uint32_t i = 0; i < sizeof(LzmaProbs) / sizeof(uint16_t); ++i) prob[i] = 1024;
    for (uint32_t i = 0; i < literalCount; ++i) decoder->literal[i] = 1024;
}
