// Raw Deflate decoding: the stream, its blocks, and the bit input that the
// block headers and stored blocks read through.
#include "engine/decoders/inflate.h"
#include "engine/decoders/inflate_internal.h"
#include "launch/text_util.h"

uint16_t inflateCell;
unsigned inflateOverrun;
// Bytes of the output's end that stored blocks sent past the window in
// memory mode, which it gets back before a coded block may refer to them.
static uint32_t windowStale;
static void RestoreWindow();

enum LookupWidths {
    LITERAL_LOOKUP_BITS = 11,
    DISTANCE_LOOKUP_BITS = 8,
    CODE_LENGTH_LOOKUP_BITS = 7,
    // Fixed codes are 7 to 9 bits long: a 9-bit primary table resolves every
    // one of them with a single access.
    FIXED_LITERAL_LOOKUP_BITS = 9,
    FIXED_DISTANCE_LOOKUP_BITS = 5,
};

enum BlockLimits {
    MAX_LITERAL_CODES = 286,
    MAX_DISTANCE_CODES = 30,
    CODE_LENGTH_CODES = 19,
    FIXED_LITERAL_CODES = 288,
    FIXED_DISTANCE_CODES = 30,
    LITERAL_SIMPLE_COUNT = 257,  // literals 0..255 and end of block
};

enum BlockType { BLOCK_STORED = 0, BLOCK_FIXED = 1, BLOCK_DYNAMIC = 2 };

static const uint8_t CODE_LENGTH_ORDER[CODE_LENGTH_CODES] = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Symbols 257..287; 286 and 287 may not occur, which extra bits 99 marks.
static const uint16_t LENGTH_BASES[31] = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
    35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0, 0};
static const uint8_t LENGTH_EXTRAS[31] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
    3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, OP_INVALID, OP_INVALID};

static const uint16_t DISTANCE_BASES[30] = {
    1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static const uint8_t DISTANCE_EXTRAS[30] = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

enum TableSlot { SLOT_CODE_LENGTHS, SLOT_LITERALS, SLOT_DISTANCES, TABLE_SLOTS };

// The tables of the block being decoded live in unzipState.blockTables. A
// failure reported from inside a block (no memory, a failed write, the user's
// abort) leaves it without a return, so the next stream releases whatever such
// a block left.
static_assert(sizeof unzipState.blockTables / sizeof unzipState.blockTables[0] == TABLE_SLOTS,
              "one slot per code of a block");

static int BuildCode(TableSlot slot, const uint16_t* lengths, unsigned count, unsigned simpleCount,
                     const uint16_t* bases, const uint8_t* extras, unsigned* width) {
    return BuildHuffmanTable(lengths, count, simpleCount, bases, extras, &unzipState.blockTables[slot], width);
}

static void ReleaseTable(TableSlot slot) {
    FreeHuffmanTable(unzipState.blockTables[slot]);
    unzipState.blockTables[slot] = nullptr;
}

static void ReleaseBlockTables() {
    ReleaseTable(SLOT_CODE_LENGTHS);
    ReleaseTable(SLOT_LITERALS);
    ReleaseTable(SLOT_DISTANCES);
}

bool NeedBits(unsigned n) {
    UnzipState& state = unzipState;
    while (state.bitCount < n) {
        if (state.inputAvail > 0) {
            // A loaded byte: what NextByte would hand out, without the call.
            --state.inputAvail;
            inflateCell = *state.inputCursor++;
        } else if (NextByte(&inflateCell) == 0) {
            if (inflateOverrun == MAX_OVERRUN_BYTES) return false;
            ++inflateOverrun;
        }
        state.bitBuffer |= (BitWord)inflateCell << state.bitCount;
        state.bitCount = (uint16_t)(state.bitCount + 8);
    }
    return true;
}

int Inflate() {
    ReleaseBlockTables();
    UnzipState& state = unzipState;
    state.windowPos = 0;
    state.windowPassed = 0;
    windowStale = 0;
    state.bitBuffer = 0;
    state.bitCount = 0;
    inflateOverrun = 0;
    bool last = false;
    do {
        int result = DecodeBlock(&last);
        if (result != INFLATE_OK) return result;
    } while (!last);
    // Filler may serve the look-ahead only: if the codes themselves reached
    // into it, the stream was cut short.
    if (state.bitCount < 8 * inflateOverrun) return INFLATE_BAD_DATA;
    FlushWindow(state.windowPos);
    return INFLATE_OK;
}

// compressedLeft is cleared too: an extraction that was abandoned mid-entry
// leaves it set, and it would send the decode to the archive file for input.
int InflateInMemory(const unsigned char* stream, uint32_t length, unsigned char* output) {
    UnzipState& state = unzipState;
    state.compressedLeft = 0;
    state.inputCursor = stream;
    state.inputAvail = (int32_t)length;
    state.stageCursor = output;
    state.stageCount = 0;
    state.memoryMode = true;
    int result = Inflate();
    state.memoryMode = false;
    return result;
}

int DecodeBlock(bool* last) {
    if (!NeedBits(1)) return INFLATE_BAD_DATA;
    *last = PeekBits(1) != 0;
    DropBits(1);
    if (!NeedBits(2)) return INFLATE_BAD_DATA;
    unsigned type = PeekBits(2);
    DropBits(2);
    if (type != BLOCK_STORED && windowStale != 0) RestoreWindow();
    switch (type) {
    case BLOCK_STORED: return DecodeStored();
    case BLOCK_FIXED: return DecodeFixed();
    case BLOCK_DYNAMIC: return DecodeDynamic();
    default: return INFLATE_BAD_CODE;
    }
}

// The window's tail as the output has it: the last windowStale bytes of the
// caller's buffer go back to their places before windowPos.
static void RestoreWindow() {
    UnzipState& state = unzipState;
    uint32_t count = windowStale;
    uint32_t at = (state.windowPos - count) & (WINDOW_SIZE - 1);
    const unsigned char* source = state.stageCursor - count;
    uint32_t first = WINDOW_SIZE - at < count ? WINDOW_SIZE - at : count;
    MemCopyFast(state.window + at, source, first);
    MemCopyFast(state.window, source + first, count - first);
    windowStale = 0;
}

// Memory mode: the caller's buffer keeps all the output, so a stored block
// goes there directly, after the window's pending bytes; the window is only
// brought up to date if a coded block follows.
static int DecodeStoredToMemory(uint32_t length) {
    UnzipState& state = unzipState;
    uint32_t pos = state.windowPos;
    if (pos != state.windowPassed) PassToStage(state.window + state.windowPassed, pos - state.windowPassed);
    int result = INFLATE_OK;
    while (length != 0) {
        uint32_t chunk;
        if (state.bitCount == 0 && state.inputAvail > 0) {
            chunk = length < (uint32_t)state.inputAvail ? length : (uint32_t)state.inputAvail;
            PassToStage(state.inputCursor, chunk);
            state.inputCursor += chunk;
            state.inputAvail -= (int32_t)chunk;
            inflateCell = state.inputCursor[-1];
        } else {
            // Filler serves the look-ahead of codes, never as stored data,
            // and memory mode has nothing more to load.
            if (state.bitCount == 0 || !NeedBits(8)) {
                result = INFLATE_BAD_DATA;
                break;
            }
            unsigned char byte = (unsigned char)PeekBits(8);
            DropBits(8);
            PassToStage(&byte, 1);
            chunk = 1;
        }
        length -= chunk;
        pos = (pos + chunk) & (WINDOW_SIZE - 1);
        windowStale += chunk;
        if (windowStale > WINDOW_SIZE) windowStale = WINDOW_SIZE;
    }
    state.windowPos = (uint16_t)pos;
    state.windowPassed = (uint16_t)pos;
    return result;
}

int DecodeStored() {
    UnzipState& state = unzipState;
    DropBits(state.bitCount % 8);
    uint32_t length;
    if (state.bitCount == 0 && state.inputAvail >= 4) {
        // Length and its complement are the next four loaded bytes: taken as
        // they lie, as the bit input would take them one by one.
        const unsigned char* p = state.inputCursor;
        length = (uint32_t)(p[0] | (p[1] << 8));
        if (length != ((uint32_t)(p[2] | (p[3] << 8)) ^ 0xFFFFu)) return INFLATE_BAD_DATA;
        state.inputCursor += 4;
        state.inputAvail -= 4;
        inflateCell = p[3];
    } else {
        if (!NeedBits(16)) return INFLATE_BAD_DATA;
        length = PeekBits(16);
        DropBits(16);
        if (!NeedBits(16)) return INFLATE_BAD_DATA;
        if (length != (~PeekBits(16) & 0xFFFF)) return INFLATE_BAD_DATA;
        DropBits(16);
    }
    if (state.memoryMode) return DecodeStoredToMemory(length);

    unsigned char* window = state.window;
    uint32_t pos = state.windowPos;
    int result = INFLATE_OK;
    while (length != 0) {
        if (state.bitCount == 0 && state.inputAvail > 0) {
            // Bytes already loaded go from the input to the window as a run;
            // the bytes read ahead into the bit buffer went first.
            uint32_t chunk = WINDOW_SIZE - pos;
            if (chunk > length) chunk = length;
            if (chunk > (uint32_t)state.inputAvail) chunk = (uint32_t)state.inputAvail;
            MemCopyFast(window + pos, state.inputCursor, chunk);
            state.inputCursor += chunk;
            state.inputAvail -= (int32_t)chunk;
            inflateCell = state.inputCursor[-1];
            pos += chunk;
            length -= chunk;
        } else {
            if (!NeedBits(8)) {
                result = INFLATE_BAD_DATA;
                break;
            }
            window[pos++] = (unsigned char)PeekBits(8);
            DropBits(8);
            --length;
        }
        if (pos == WINDOW_SIZE) {
            FlushWindow(WINDOW_SIZE);
            pos = 0;
        }
    }
    state.windowPos = (uint16_t)pos;
    return result;
}

// Decodes with the block's two codes and releases every table of the block.
static int DecodeWithCodes(unsigned literalBits, unsigned distanceBits) {
    int result = DecodeCodes(unzipState.blockTables[SLOT_LITERALS], unzipState.blockTables[SLOT_DISTANCES], literalBits, distanceBits);
    ReleaseBlockTables();
    return result == INFLATE_OK ? INFLATE_OK : INFLATE_BAD_DATA;
}

int DecodeFixed() {
    uint16_t lengths[FIXED_LITERAL_CODES];
    unsigned symbol = 0;
    for (; symbol < 144; ++symbol) lengths[symbol] = 8;
    for (; symbol < 256; ++symbol) lengths[symbol] = 9;
    for (; symbol < 280; ++symbol) lengths[symbol] = 7;
    for (; symbol < FIXED_LITERAL_CODES; ++symbol) lengths[symbol] = 8;
    unsigned literalBits = FIXED_LITERAL_LOOKUP_BITS;
    int result = BuildCode(SLOT_LITERALS, lengths, FIXED_LITERAL_CODES, LITERAL_SIMPLE_COUNT,
                           LENGTH_BASES, LENGTH_EXTRAS, &literalBits);
    if (result != HUFF_OK) {
        ReleaseBlockTables();
        return result;
    }
    // Thirty 5-bit codes leave two patterns free (distances 30 and 31, which
    // must not occur); that incomplete code is the fixed one and is accepted.
    for (symbol = 0; symbol < FIXED_DISTANCE_CODES; ++symbol) lengths[symbol] = 5;
    unsigned distanceBits = FIXED_DISTANCE_LOOKUP_BITS;
    result = BuildCode(SLOT_DISTANCES, lengths, FIXED_DISTANCE_CODES, 0,
                       DISTANCE_BASES, DISTANCE_EXTRAS, &distanceBits);
    if (result > HUFF_INCOMPLETE) {
        ReleaseBlockTables();
        return result;
    }
    return DecodeWithCodes(literalBits, distanceBits);
}

// Reads the literal/length and distance code lengths of a dynamic block, run
// length coded with the code-length code.
static int ReadCodeLengths(uint16_t* lengths, unsigned total, unsigned bits) {
    const HuffEntry* table = unzipState.blockTables[SLOT_CODE_LENGTHS];
    if (!table) return INFLATE_BAD_DATA;  // an empty code-length code decodes nothing
    unsigned written = 0;
    uint16_t last = 0;
    while (written < total) {
        if (!NeedBits(bits)) return INFLATE_BAD_DATA;
        HuffEntry entry = table[PeekBits(bits)];
        // The free pattern of a code-length code made of one one-bit code.
        if (entry.op == OP_INVALID) return INFLATE_BAD_DATA;
        DropBits(entry.bits);
        unsigned symbol = entry.value;
        if (symbol < 16) {
            last = (uint16_t)symbol;
            lengths[written++] = last;
            continue;
        }
        unsigned repeat;
        if (symbol == 16) {
            if (!NeedBits(2)) return INFLATE_BAD_DATA;
            repeat = 3 + PeekBits(2);
            DropBits(2);
        } else if (symbol == 17) {
            if (!NeedBits(3)) return INFLATE_BAD_DATA;
            repeat = 3 + PeekBits(3);
            DropBits(3);
            last = 0;
        } else {
            if (!NeedBits(7)) return INFLATE_BAD_DATA;
            repeat = 11 + PeekBits(7);
            DropBits(7);
            last = 0;
        }
        // A repeat may run on from the literal/length lengths into the
        // distance lengths, but not past them; a 16 before any length repeats 0.
        if (written + repeat > total) return INFLATE_BAD_DATA;
        while (repeat--) lengths[written++] = last;
    }
    return INFLATE_OK;
}

int DecodeDynamic() {
    if (!NeedBits(5)) return INFLATE_BAD_DATA;
    unsigned literalCount = 257 + PeekBits(5);
    DropBits(5);
    if (!NeedBits(5)) return INFLATE_BAD_DATA;
    unsigned distanceCount = 1 + PeekBits(5);
    DropBits(5);
    if (!NeedBits(4)) return INFLATE_BAD_DATA;
    unsigned codeLengthCount = 4 + PeekBits(4);
    DropBits(4);
    if (literalCount > MAX_LITERAL_CODES || distanceCount > MAX_DISTANCE_CODES) return INFLATE_BAD_DATA;

    uint16_t codeLengthLengths[CODE_LENGTH_CODES];
    for (unsigned i = 0; i < CODE_LENGTH_CODES; ++i) codeLengthLengths[i] = 0;
    for (unsigned i = 0; i < codeLengthCount; ++i) {
        if (!NeedBits(3)) return INFLATE_BAD_DATA;
        codeLengthLengths[CODE_LENGTH_ORDER[i]] = (uint16_t)PeekBits(3);
        DropBits(3);
    }
    unsigned codeLengthBits = CODE_LENGTH_LOOKUP_BITS;
    int result = BuildCode(SLOT_CODE_LENGTHS, codeLengthLengths, CODE_LENGTH_CODES, CODE_LENGTH_CODES,
                           nullptr, nullptr, &codeLengthBits);
    if (result != HUFF_OK) {
        ReleaseBlockTables();
        return result;
    }
    uint16_t lengths[MAX_LITERAL_CODES + MAX_DISTANCE_CODES];
    result = ReadCodeLengths(lengths, literalCount + distanceCount, codeLengthBits);
    ReleaseTable(SLOT_CODE_LENGTHS);
    if (result != INFLATE_OK) return result;

    unsigned literalBits = LITERAL_LOOKUP_BITS;
    result = BuildCode(SLOT_LITERALS, lengths, literalCount, LITERAL_SIMPLE_COUNT,
                       LENGTH_BASES, LENGTH_EXTRAS, &literalBits);
    if (result != HUFF_OK) {
        ReleaseBlockTables();
        return result;
    }
    unsigned distanceBits = DISTANCE_LOOKUP_BITS;
    result = BuildCode(SLOT_DISTANCES, lengths + literalCount, distanceCount, 0,
                       DISTANCE_BASES, DISTANCE_EXTRAS, &distanceBits);
    if (result != HUFF_OK) {
        ReleaseBlockTables();
        return result;
    }
    return DecodeWithCodes(literalBits, distanceBits);
}
