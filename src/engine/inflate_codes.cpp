// The Huffman-coded data of one block: the decoder's per-byte path.
#include "engine/inflate.h"
#include "engine/inflate_internal.h"

enum {
    MAX_EXTRA_BITS = 13,
    // Input bytes that one symbol may read by whole words: the fast step runs
    // only while this many are loaded, so it never has to ask for more.
    FAST_INPUT_MARGIN = 16,
    STEP_NEXT = -1,
};

// What a code with no codes at all decodes to, whatever the input.
static const HuffEntry NO_CODE[1] = {{(uint8_t)OP_INVALID, 0, 0}};

// The decoder's hot state, kept in locals while a block decodes and written
// back to unzipState at the end of the block and before every call that reads
// input.
struct DecodeRegisters {
    const unsigned char* in;
    int32_t avail;
    BitWord bits;   // above `count` it may hold copies of the next input bits
    unsigned count;
    unsigned char* window;
    uint32_t pos;
};

static inline BitWord LoadWord(const unsigned char* p) {
    BitWord word;
    __builtin_memcpy(&word, p, sizeof word);
    return word;  // little-endian: the first byte in the low bits
}

static inline void LoadInput(DecodeRegisters& r) {
    const UnzipState& state = unzipState;
    r.in = state.inputCursor;
    r.avail = state.inputAvail;
    r.bits = state.bitBuffer;
    r.count = state.bitCount;
}

static inline void StoreInput(const DecodeRegisters& r) {
    UnzipState& state = unzipState;
    if (r.in != state.inputCursor) inflateCell = r.in[-1];
    state.inputCursor = r.in;
    state.inputAvail = r.avail;
    state.bitBuffer = r.bits & (((BitWord)1 << r.count) - 1);
    state.bitCount = (uint16_t)r.count;
}

static inline BitWord LowBits(const DecodeRegisters& r, unsigned n) {
    return r.bits & (((BitWord)1 << n) - 1);
}

static inline void Drop(DecodeRegisters& r, unsigned n) {
    r.bits >>= n;
    r.count -= n;
}

// Tops the bit buffer up to at least BITWORD_BITS - 8 bits with one load;
// needs a word of loaded input.
static inline void RefillWord(DecodeRegisters& r) {
    r.bits |= LoadWord(r.in) << r.count;
    unsigned take = (BITWORD_BITS - 1 - r.count) >> 3;
    r.in += take;
    r.avail -= (int32_t)take;
    r.count |= BITWORD_BITS - 8;
}

// Takes what is loaded, byte by byte, never asking for more input.
static inline void RefillLoaded(DecodeRegisters& r) {
    while (r.count < BITWORD_BITS - 8 && r.avail > 0) {
        r.bits |= (BitWord)*r.in++ << r.count;
        --r.avail;
        r.count += 8;
    }
}

// Asks the stream for bits exactly when the decode needs them, as the
// byte-at-a-time decoder would, so input fills and window flushes keep their
// order.
static inline bool Need(DecodeRegisters& r, unsigned n) {
    if (r.count >= n) return true;
    StoreInput(r);
    bool ok = NeedBits(n);
    LoadInput(r);
    return ok;
}

static inline void FlushFullWindow(DecodeRegisters& r) {
    FlushWindow(WINDOW_SIZE);
    r.pos = 0;
}

// A run of at least 3 bytes whose source lies wholly before the destination
// or ends at least 8 bytes before it: word copies then read only bytes that
// are already final.
static inline void CopyChunks(unsigned char* to, const unsigned char* from, uint32_t length) {
    if (length >= 8) {
        uint32_t done = 0;
        do {
            uint64_t chunk;
            __builtin_memcpy(&chunk, from + done, 8);
            __builtin_memcpy(to + done, &chunk, 8);
            done += 8;
        } while (done + 8 <= length);
        if (done < length) {
            uint64_t tail;
            __builtin_memcpy(&tail, from + length - 8, 8);
            __builtin_memcpy(to + length - 8, &tail, 8);
        }
    } else if (length >= 4) {
        uint32_t head, tail;
        __builtin_memcpy(&head, from, 4);
        __builtin_memcpy(&tail, from + length - 4, 4);
        __builtin_memcpy(to, &head, 4);
        __builtin_memcpy(to + length - 4, &tail, 4);
    } else {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
    }
}

// One byte at a time in increasing order, so that a source overlapping the
// destination repeats the bytes just written.
static inline void CopyInOrder(unsigned char* to, const unsigned char* from, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
}

// A copy whose source or destination runs over the end of the window: in runs
// that stop at the end, flushing the window whenever it fills.
static uint32_t CopyAcrossEnd(unsigned char* window, uint32_t pos, uint32_t from, uint32_t length) {
    while (length != 0) {
        uint32_t run = WINDOW_SIZE - (from > pos ? from : pos);
        if (run > length) run = length;
        CopyInOrder(window + pos, window + from, run);
        pos += run;
        from = (from + run) & (WINDOW_SIZE - 1);
        length -= run;
        if (pos == WINDOW_SIZE) {
            FlushWindow(WINDOW_SIZE);
            pos = 0;
        }
    }
    return pos;
}

// The distance is never checked against the output so far: a reference
// further back than the stream's own bytes copies what the window holds.
static inline void CopyMatch(DecodeRegisters& r, uint32_t distance, uint32_t length) {
    uint32_t pos = r.pos;
    uint32_t from = (pos - distance) & (WINDOW_SIZE - 1);
    if (length > WINDOW_SIZE - pos || length > WINDOW_SIZE - from) {
        r.pos = CopyAcrossEnd(r.window, pos, from, length);
        return;
    }
    unsigned char* to = r.window + pos;
    if (from + 8 <= pos || from >= pos + length) {
        CopyChunks(to, r.window + from, length);
    } else if (distance == 1) {
        unsigned char byte = to[-1];
        for (uint32_t i = 0; i < length; ++i) to[i] = byte;
    } else {
        CopyInOrder(to, r.window + from, length);
    }
    r.pos = pos + length;
    if (r.pos == WINDOW_SIZE) FlushFullWindow(r);
}

// Decodes one literal/length symbol and, for a length, its distance and copy.
// FAST runs with FAST_INPUT_MARGIN bytes loaded: one word refill then holds
// every bit the symbol can take (two more on a 32-bit word). Returns
// STEP_NEXT, INFLATE_OK at the end of the block, or INFLATE_BAD_DATA.
template <bool FAST>
static inline int DecodeSymbol(DecodeRegisters& r, const HuffEntry* literals, unsigned literalBits,
                               const HuffEntry* distances, unsigned distanceBits) {
    const bool narrow = BITWORD_BITS < 64;
    if (FAST) {
        RefillWord(r);
    } else {
        RefillLoaded(r);
        if (!Need(r, literalBits)) return INFLATE_BAD_DATA;
    }
    HuffEntry entry = literals[LowBits(r, literalBits)];
    if (entry.op > OP_LITERAL) {
        if (entry.op == OP_INVALID) return INFLATE_BAD_DATA;
        Drop(r, entry.bits);
        unsigned n = entry.op - OP_LITERAL;
        if (!FAST && !Need(r, n)) return INFLATE_BAD_DATA;
        entry = literals[entry.value + LowBits(r, n)];
    }
    Drop(r, entry.bits);
    if (entry.op == OP_LITERAL) {
        r.window[r.pos++] = (unsigned char)entry.value;
        if (r.pos == WINDOW_SIZE) FlushFullWindow(r);
        return STEP_NEXT;
    }
    if (entry.op == OP_END_OF_BLOCK) return INFLATE_OK;
    if (entry.op > MAX_EXTRA_BITS) return INFLATE_BAD_DATA;

    unsigned extra = entry.op;
    if (!FAST && !Need(r, extra)) return INFLATE_BAD_DATA;
    uint32_t length = entry.value + (uint32_t)LowBits(r, extra);
    Drop(r, extra);

    if (FAST) {
        if (narrow) RefillWord(r);
    } else if (!Need(r, distanceBits)) {
        return INFLATE_BAD_DATA;
    }
    entry = distances[LowBits(r, distanceBits)];
    if (entry.op > OP_LITERAL) {
        if (entry.op == OP_INVALID) return INFLATE_BAD_DATA;
        Drop(r, entry.bits);
        unsigned n = entry.op - OP_LITERAL;
        if (!FAST && !Need(r, n)) return INFLATE_BAD_DATA;
        entry = distances[entry.value + LowBits(r, n)];
    }
    Drop(r, entry.bits);
    if (entry.op > MAX_EXTRA_BITS) return INFLATE_BAD_DATA;
    extra = entry.op;
    if (FAST) {
        if (narrow) RefillWord(r);
    } else if (!Need(r, extra)) {
        return INFLATE_BAD_DATA;
    }
    uint32_t distance = entry.value + (uint32_t)LowBits(r, extra);
    Drop(r, extra);
    CopyMatch(r, distance, length);
    return STEP_NEXT;
}

int DecodeCodes(const HuffEntry* literals, const HuffEntry* distances,
                unsigned literalBits, unsigned distanceBits) {
    // A code with no codes yields no table; using it is bad data.
    if (!literals) {
        literals = NO_CODE;
        literalBits = 0;
    }
    if (!distances) {
        distances = NO_CODE;
        distanceBits = 0;
    }
    DecodeRegisters r;
    LoadInput(r);
    r.window = unzipState.window;
    r.pos = unzipState.windowPos;
    int step;
    do {
        if (r.avail >= FAST_INPUT_MARGIN)
            step = DecodeSymbol<true>(r, literals, literalBits, distances, distanceBits);
        else
            step = DecodeSymbol<false>(r, literals, literalBits, distances, distanceBits);
    } while (step == STEP_NEXT);
    StoreInput(r);
    unzipState.windowPos = (uint16_t)r.pos;
    return step;
}
