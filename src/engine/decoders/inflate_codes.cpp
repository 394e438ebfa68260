// The Huffman-coded data of one block: the decoder's per-byte path.
//
// Two loops decode the same symbols. The fast loop runs while enough input is
// loaded that no symbol can need more: it keeps input, bits and window
// position in locals and refills the bit buffer a word at a time straight
// from the loaded bytes. Near the end of a fill one symbol at a time goes the
// exact way, asking the stream for a byte only when the code needs its bits,
// so input fills and window flushes come in the same order as when every
// byte is fetched on demand.
#include "engine/decoders/inflate.h"
#include "engine/decoders/inflate_internal.h"

enum {
    MAX_EXTRA_BITS = 13,
    // Input bytes one fast symbol may read by whole words: a word refill reads
    // a word and keeps at most one byte less; a wide word refills once per
    // symbol, a 32-bit word up to three times.
    FAST_INPUT_MARGIN = 16,
    // Bits one refill guarantees.
    REFILLED_BITS = BITWORD_BITS - 8,
    STEP_NEXT = -1,
};

// Literal/length code and extra bits take at most 20 bits, distance code and
// extra bits 28: a 64-bit word holds a whole match after one refill.
static const bool WIDE_WORD = REFILLED_BITS >= 48;

bool inflateNarrowWord = !WIDE_WORD;

// What a code with no codes at all decodes to, whatever the input.
static const HuffEntry NO_CODE[1] = {{(uint8_t)OP_INVALID, 0, 0}};

static inline BitWord LoadWord(const unsigned char* p) {
    BitWord word;
    __builtin_memcpy(&word, p, sizeof word);
    return word;  // little-endian: the first byte in the low bits
}

static inline BitWord Mask(unsigned n) { return ((BitWord)1 << n) - 1; }

// ---------------------------------------------------------------------------
// Window output shared by both loops.

// A run of at least 3 bytes whose source lies wholly before the destination
// or ends at least 8 bytes before it: word copies then read only bytes that
// are already final.
static inline __attribute__((always_inline)) void CopyChunks(unsigned char* to, const unsigned char* from, uint32_t length) {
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

// Copies a match and returns the new window position. The distance is never
// checked against the output so far: a reference further back than the
// stream's own bytes copies what the window holds.
static uint32_t CopyMatch(unsigned char* window, uint32_t pos, uint32_t distance, uint32_t length) {
    uint32_t from = (pos - distance) & (WINDOW_SIZE - 1);
    if (length > WINDOW_SIZE - pos || length > WINDOW_SIZE - from) return CopyAcrossEnd(window, pos, from, length);
    unsigned char* to = window + pos;
    if (from + 8 <= pos || from >= pos + length) {
        CopyChunks(to, window + from, length);
    } else if (distance == 1) {
        unsigned char byte = to[-1];
        for (uint32_t i = 0; i < length; ++i) to[i] = byte;
    } else {
        CopyInOrder(to, window + from, length);
    }
    pos += length;
    if (pos == WINDOW_SIZE) {
        FlushWindow(WINDOW_SIZE);
        pos = 0;
    }
    return pos;
}

static inline uint32_t PutLiteral(unsigned char* window, uint32_t pos, uint16_t value) {
    window[pos++] = (unsigned char)value;
    if (pos == WINDOW_SIZE) {
        FlushWindow(WINDOW_SIZE);
        pos = 0;
    }
    return pos;
}

// ---------------------------------------------------------------------------
// The fast loops. Both decode while FAST_INPUT_MARGIN bytes are loaded and
// return STEP_NEXT when the margin runs out, INFLATE_OK at the end of the
// block, or INFLATE_BAD_DATA.

// Tops the bit buffer up to at least REFILLED_BITS with one load. Right after
// it every bit of the word is real input: those above `count` are copies of
// the next input bits, so a lookup may peek past `count` within the word.
#define REFILL_WORD()                                     \
    do {                                                  \
        bits |= LoadWord(in) << count;                    \
        unsigned take = (BITWORD_BITS - 1 - count) >> 3;  \
        in += take;                                       \
        count |= REFILLED_BITS;                           \
    } while (0)
#define DROP(n)       \
    do {              \
        bits >>= (n); \
        count -= (n); \
    } while (0)
// An entry that links to a sub-table gives way to the sub-table's entry for
// the next bits; the link of an incomplete code's free pattern is bad data.
// A statement of the fast loops: its break leaves the loop.
#define FOLLOW_SUB_TABLE(table)                                             \
    if (entry.op > OP_LITERAL) {                                            \
        if (entry.op == OP_INVALID) {                                       \
            result = INFLATE_BAD_DATA;                                      \
            break;                                                          \
        }                                                                   \
        DROP(entry.bits);                                                   \
        entry = (table)[entry.value + (bits & Mask(entry.op - OP_LITERAL))]; \
    }
#define LOAD_REGISTERS()                                 \
    UnzipState& state = unzipState;                      \
    const unsigned char* const start = state.inputCursor; \
    const unsigned char* in = start;                     \
    const unsigned char* const end = start + state.inputAvail; \
    BitWord bits = state.bitBuffer;                      \
    unsigned count = state.bitCount;                     \
    unsigned char* const window = state.window;          \
    uint32_t pos = state.windowPos;                      \
    const BitWord literalMask = Mask(literalBits);       \
    const BitWord distanceMask = Mask(distanceBits)
#define STORE_REGISTERS()                          \
    do {                                           \
        if (in != start) inflateCell = in[-1];     \
        state.inputCursor = in;                    \
        state.inputAvail = (int32_t)(end - in);    \
        state.bitBuffer = bits & Mask(count);      \
        state.bitCount = (uint16_t)count;          \
        state.windowPos = (uint16_t)pos;           \
    } while (0)

// A 64-bit word: one refill holds a whole match (48 bits) or three literals, and
// the next literal/length entry is looked up while the current symbol's
// output is still being written.
static __attribute__((noinline)) int DecodeFastWide(const HuffEntry* literals, const HuffEntry* distances,
                          unsigned literalBits, unsigned distanceBits) {
    LOAD_REGISTERS();
    int result = STEP_NEXT;
    if (end - in < FAST_INPUT_MARGIN) {
        STORE_REGISTERS();
        return result;
    }
    REFILL_WORD();
    HuffEntry entry = literals[bits & literalMask];
    for (;;) {
        // Here count >= REFILLED_BITS and entry is the next literal/length entry.
        if (entry.op == OP_LITERAL) {
            DROP(entry.bits);
            unsigned char literal = (unsigned char)entry.value;
            entry = literals[bits & literalMask];
            pos = PutLiteral(window, pos, literal);
            if (entry.op == OP_LITERAL) {
                DROP(entry.bits);
                literal = (unsigned char)entry.value;
                entry = literals[bits & literalMask];
                pos = PutLiteral(window, pos, literal);
                if (entry.op == OP_LITERAL) {
                    DROP(entry.bits);
                    literal = (unsigned char)entry.value;
                    entry = literals[bits & literalMask];
                    pos = PutLiteral(window, pos, literal);
                }
            }
            if (end - in < FAST_INPUT_MARGIN) break;
            REFILL_WORD();
            continue;
        }
        if (entry.op > OP_LITERAL) {
            if (entry.op == OP_INVALID) {
                result = INFLATE_BAD_DATA;
                break;
            }
            DROP(entry.bits);
            entry = literals[entry.value + (bits & Mask(entry.op - OP_LITERAL))];
            if (entry.op == OP_LITERAL) {
                DROP(entry.bits);
                pos = PutLiteral(window, pos, entry.value);
                if (end - in < FAST_INPUT_MARGIN) break;
                REFILL_WORD();
                entry = literals[bits & literalMask];
                continue;
            }
        }
        if (entry.op == OP_END_OF_BLOCK) {
            DROP(entry.bits);
            result = INFLATE_OK;
            break;
        }
        if (entry.op > MAX_EXTRA_BITS) {
            result = INFLATE_BAD_DATA;
            break;
        }
        uint32_t length = entry.value + (uint32_t)((bits >> entry.bits) & Mask(entry.op));
        DROP(entry.bits + entry.op);

        entry = distances[bits & distanceMask];
        FOLLOW_SUB_TABLE(distances);
        if (entry.op > MAX_EXTRA_BITS) {
            result = INFLATE_BAD_DATA;
            break;
        }
        uint32_t distance = entry.value + (uint32_t)((bits >> entry.bits) & Mask(entry.op));
        DROP(entry.bits + entry.op);
        // At most 48 bits went since the refill: the next code's bits are in
        // the word even where count no longer covers them.
        entry = literals[bits & literalMask];

        // The copy goes by words when the match ends 16 bytes short of the
        // window's end and its source lies at least a word behind it, or
        // wholly ahead of it in the previous lap.
        uint32_t source = (pos - distance) & (WINDOW_SIZE - 1);
        if (pos + length + 16 <= WINDOW_SIZE &&
            ((distance >= 8 && distance <= pos) || (source >= pos + length && source + length + 16 <= WINDOW_SIZE))) {
            unsigned char* to = window + pos;
            const unsigned char* from = window + source;
            if (length <= 16) {
                // Two words whatever the length; the bytes past the match are
                // history still to be read and are put back as they were.
                uint64_t keep0, keep1, chunk;
                __builtin_memcpy(&keep0, to + length, 8);
                __builtin_memcpy(&keep1, to + length + 8, 8);
                __builtin_memcpy(&chunk, from, 8);
                __builtin_memcpy(to, &chunk, 8);
                __builtin_memcpy(&chunk, from + 8, 8);
                __builtin_memcpy(to + 8, &chunk, 8);
                __builtin_memcpy(to + length, &keep0, 8);
                __builtin_memcpy(to + length + 8, &keep1, 8);
            } else {
                CopyChunks(to, from, length);
            }
            pos += length;
        } else {
            pos = CopyMatch(window, pos, distance, length);
        }
        if (end - in < FAST_INPUT_MARGIN) break;
        REFILL_WORD();
    }
    STORE_REGISTERS();
    return result;
}

// A 32-bit word: a refill before the symbol, the distance and its extra bits.
// The word type W is the product's 32-bit one; where the machine word is
// wider, the tests run this loop too, through inflateNarrowWord. The local
// names stand in for the machine word's in the shared steps above.
template <typename W>
static int DecodeFastNarrow(const HuffEntry* literals, const HuffEntry* distances,
                            unsigned literalBits, unsigned distanceBits) {
    typedef W BitWord;
    const unsigned BITWORD_BITS = sizeof(W) * 8, REFILLED_BITS = BITWORD_BITS - 8;
    auto LoadWord = [](const unsigned char* p) {
        W word;
        __builtin_memcpy(&word, p, sizeof word);
        return word;
    };
    auto Mask = [](unsigned n) { return ((W)1 << n) - 1; };
    LOAD_REGISTERS();
    int result = STEP_NEXT;
    while (end - in >= FAST_INPUT_MARGIN) {
        REFILL_WORD();
        HuffEntry entry = literals[bits & literalMask];
        FOLLOW_SUB_TABLE(literals);
        DROP(entry.bits);
        if (entry.op == OP_LITERAL) {
            pos = PutLiteral(window, pos, entry.value);
            continue;
        }
        if (entry.op == OP_END_OF_BLOCK) {
            result = INFLATE_OK;
            break;
        }
        if (entry.op > MAX_EXTRA_BITS) {
            result = INFLATE_BAD_DATA;
            break;
        }
        uint32_t length = entry.value + (uint32_t)(bits & Mask(entry.op));
        DROP(entry.op);
        REFILL_WORD();
        entry = distances[bits & distanceMask];
        FOLLOW_SUB_TABLE(distances);
        DROP(entry.bits);
        if (entry.op > MAX_EXTRA_BITS) {
            result = INFLATE_BAD_DATA;
            break;
        }
        REFILL_WORD();
        uint32_t distance = entry.value + (uint32_t)(bits & Mask(entry.op));
        DROP(entry.op);
        pos = CopyMatch(window, pos, distance, length);
    }
    STORE_REGISTERS();
    return result;
}

#undef REFILL_WORD
#undef FOLLOW_SUB_TABLE
#undef DROP
#undef LOAD_REGISTERS
#undef STORE_REGISTERS

// ---------------------------------------------------------------------------
// One symbol the exact way, over unzipState.

// Looks up the entry of the next code, through a sub-table when it is longer
// than the primary width; false when the input ran out.
static bool NextEntry(const HuffEntry* table, unsigned width, HuffEntry* entry) {
    if (!NeedBits(width)) return false;
    *entry = table[PeekBits(width)];
    if (entry->op > OP_LITERAL && entry->op != OP_INVALID) {
        DropBits(entry->bits);
        unsigned n = entry->op - OP_LITERAL;
        if (!NeedBits(n)) return false;
        *entry = table[entry->value + PeekBits(n)];
    }
    return true;
}

// Base plus the extra bits that follow the code.
static bool TakeExtra(const HuffEntry& entry, uint32_t* value) {
    DropBits(entry.bits);
    if (!NeedBits(entry.op)) return false;
    *value = entry.value + PeekBits(entry.op);
    DropBits(entry.op);
    return true;
}

static int DecodeSlowSymbol(const HuffEntry* literals, const HuffEntry* distances,
                            unsigned literalBits, unsigned distanceBits) {
    UnzipState& state = unzipState;
    HuffEntry entry;
    if (!NextEntry(literals, literalBits, &entry) || entry.op == OP_INVALID) return INFLATE_BAD_DATA;
    if (entry.op == OP_LITERAL) {
        DropBits(entry.bits);
        state.windowPos = (uint16_t)PutLiteral(state.window, state.windowPos, entry.value);
        return STEP_NEXT;
    }
    if (entry.op == OP_END_OF_BLOCK) {
        DropBits(entry.bits);
        return INFLATE_OK;
    }
    if (entry.op > MAX_EXTRA_BITS) return INFLATE_BAD_DATA;
    uint32_t length, distance;
    if (!TakeExtra(entry, &length)) return INFLATE_BAD_DATA;
    if (!NextEntry(distances, distanceBits, &entry) || entry.op > MAX_EXTRA_BITS) return INFLATE_BAD_DATA;
    if (!TakeExtra(entry, &distance)) return INFLATE_BAD_DATA;
    state.windowPos = (uint16_t)CopyMatch(state.window, state.windowPos, distance, length);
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
    for (;;) {
        int step = WIDE_WORD && !inflateNarrowWord
                       ? DecodeFastWide(literals, distances, literalBits, distanceBits)
                       : DecodeFastNarrow<uint32_t>(literals, distances, literalBits, distanceBits);
        if (step != STEP_NEXT) return step;
        step = DecodeSlowSymbol(literals, distances, literalBits, distanceBits);
        if (step != STEP_NEXT) return step;
    }
}
