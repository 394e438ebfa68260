// The LZMA stream of one entry: the range decoder, the model's symbols, and
// the dictionary that is also the output window.
//
// The whole decode keeps its state in locals; input comes straight from the
// loaded bytes and only when they run out from the stream (the next fill, the
// next volume), exactly when the range decoder needs its next byte. Output
// goes on in pieces that end at every 64 KiB of the window and at its end, so
// a window of whole pieces is written from where it lies.
#include "engine/decoders/lzma_decode.h"
#include "engine/decoders/lzma_internal.h"
#include "engine/unzip_state.h"

enum RangeCoding {
    RANGE_TOP = 1u << 24,        // below it the range takes in the next byte
    PROB_BITS = 11,
    PROB_ONE = 1 << PROB_BITS,
    PROB_MOVE = 5,
    LZMA_MATCH_MIN = 2,
};

// The distance an end marker codes.
static const uint32_t LZMA_MARKER = 0xFFFFFFFFu;

struct RangeInput {
    uint32_t range;
    uint32_t code;
    const unsigned char* in;
    const unsigned char* end;
};

// Set when the range decoder asked for a byte the entry does not have; it
// then reads zeros, and the piece being decoded is never written.
static bool lzmaOverrun;

// The loaded bytes ran out: the next one comes through the stream, which
// fills the input again. It takes the cursor by value and the caller picks
// the new input up from the state, so that no address of the decoder's
// locals escapes and they stay in registers.
static __attribute__((noinline)) unsigned LoadMore(const unsigned char* at) {
    UnzipState& state = unzipState;
    state.inputCursor = at;
    state.inputAvail = 0;
    uint16_t cell;
    if (NextByte(&cell) == 0) {
        lzmaOverrun = true;
        cell = 0;
    }
    return cell;
}

static inline unsigned NextInput(RangeInput& rc) {
    if (__builtin_expect(rc.in != rc.end, 1)) return *rc.in++;
    unsigned byte = LoadMore(rc.in);
    rc.in = unzipState.inputCursor;
    rc.end = rc.in + (unzipState.inputAvail > 0 ? unzipState.inputAvail : 0);
    return byte;
}

static inline void Normalize(RangeInput& rc) {
    if (rc.range < RANGE_TOP) {
        rc.range <<= 8;
        rc.code = (rc.code << 8) | NextInput(rc);
    }
}

static inline unsigned DecodeBit(RangeInput& rc, uint16_t* prob) {
    Normalize(rc);
    unsigned p = *prob;
    uint32_t bound = (rc.range >> PROB_BITS) * p;
    if (rc.code < bound) {
        rc.range = bound;
        *prob = (uint16_t)(p + ((PROB_ONE - p) >> PROB_MOVE));
        return 0;
    }
    rc.range -= bound;
    rc.code -= bound;
    *prob = (uint16_t)(p - (p >> PROB_MOVE));
    return 1;
}

// The same without a branch on the bit, for literals, whose bits a branch
// predicts badly: the new range, code and probability are picked by masks.
static inline unsigned DecodeBitMasked(RangeInput& rc, uint16_t* prob) {
    Normalize(rc);
    uint32_t p = *prob;
    uint32_t bound = (rc.range >> PROB_BITS) * p;
    uint32_t bit = rc.code >= bound;
    uint32_t mask = 0 - bit;
    rc.code -= bound & mask;
    rc.range = (bound & ~mask) | ((rc.range - bound) & mask);
    *prob = (uint16_t)(p + ((((PROB_ONE - p) >> PROB_MOVE) & ~mask) - ((p >> PROB_MOVE) & mask)));
    return bit;
}

// A symbol of `bits` bits, the highest first; the tree's node m has its
// children at 2m and 2m + 1.
static inline unsigned DecodeTree(RangeInput& rc, uint16_t* probs, unsigned bits) {
    unsigned m = 1;
    do {
        m = (m << 1) | DecodeBitMasked(rc, probs + m);
    } while (m < (1u << bits));
    return m - (1u << bits);
}

// The same tree read lowest bit first.
static inline unsigned DecodeReverse(RangeInput& rc, uint16_t* probs, unsigned bits) {
    unsigned m = 1, symbol = 0;
    for (unsigned i = 0; i < bits; ++i) {
        unsigned bit = DecodeBitMasked(rc, probs + m);
        m = (m << 1) | bit;
        symbol |= bit << i;
    }
    return symbol;
}

static inline uint32_t DecodeDirect(RangeInput& rc, unsigned bits) {
    uint32_t value = 0;
    do {
        Normalize(rc);
        rc.range >>= 1;
        // All ones when the code lies in the lower half (bit 0).
        uint32_t lower = 0 - ((rc.code - rc.range) >> 31);
        rc.code -= rc.range & ~lower;
        value = (value << 1) + (lower + 1);
    } while (--bits);
    return value;
}

// A length less LZMA_MATCH_MIN: 3 bits, 3 more bits after 8, or 8 bits after 16.
static inline uint32_t DecodeLength(RangeInput& rc, LzmaLengthProbs* probs, unsigned posState) {
    if (DecodeBit(rc, &probs->choice) == 0) return DecodeTree(rc, probs->low[posState], LZMA_LENGTH_LOW_BITS);
    if (DecodeBit(rc, &probs->choice2) == 0) {
        return 8 + DecodeTree(rc, probs->mid[posState], LZMA_LENGTH_MID_BITS);
    }
    return 16 + DecodeTree(rc, probs->high, LZMA_LENGTH_HIGH_BITS);
}

// A match distance less one, coded under the match's length: a slot, then
// the bits below its top two.
static inline uint32_t DecodeDistance(RangeInput& rc, LzmaProbs* probs, uint32_t length) {
    unsigned lengthState = length < LZMA_LENGTH_STATES - 1 ? length : LZMA_LENGTH_STATES - 1;
    unsigned slot = DecodeTree(rc, probs->slot[lengthState], LZMA_SLOT_BITS);
    if (slot < 4) return slot;
    unsigned lowBits = (slot >> 1) - 1;
    uint32_t distance = (2 | (slot & 1)) << lowBits;
    if (slot < LZMA_END_POS_MODEL) return distance + DecodeReverse(rc, probs->special + distance - slot, lowBits);
    distance += DecodeDirect(rc, lowBits - LZMA_ALIGN_BITS) << LZMA_ALIGN_BITS;
    return distance + DecodeReverse(rc, probs->align, LZMA_ALIGN_BITS);
}

static inline unsigned char* CopyRun(unsigned char* to, const unsigned char* from, uint32_t count) {
    // Forward one byte at a time where the source overlaps: a distance
    // shorter than the run repeats the bytes just written.
    // A source ahead of the destination (the window's previous lap) is read
    // before any of it is written, whatever the run.
    if ((size_t)(to - from) >= 8) {
        for (; count >= 8; count -= 8, to += 8, from += 8) {
            uint64_t word;
            __builtin_memcpy(&word, from, 8);
            __builtin_memcpy(to, &word, 8);
        }
    }
    while (count--) *to++ = *from++;
    return to;
}

// Copies `count` bytes from `distance` + 1 back, wrapping the source around
// the window; the destination never passes its end.
static inline uint32_t CopyMatch(unsigned char* window, uint32_t windowSize, uint32_t pos, uint32_t distance,
                                 uint32_t count) {
    uint32_t from = pos - distance - 1;
    if (from >= windowSize) from += windowSize;   // wrapped below 0
    uint32_t first = windowSize - from;
    if (first < count) {
        CopyRun(window + pos, window + from, first);
        pos += first;
        count -= first;
        from = 0;
    }
    CopyRun(window + pos, window + from, count);
    return pos + count;
}

int DecodeLzma(bool endMarker) {
    UnzipState& state = unzipState;
    LzmaDecoder* decoder = state.lzma;
    LzmaProbs* probs = &decoder->probs;
    unsigned char* const window = decoder->window;
    const uint32_t windowSize = decoder->windowSize;
    const uint32_t dictSize = decoder->dictSize;
    const unsigned lc = decoder->lc, lpMask = decoder->lpMask, pbMask = decoder->pbMask;
    uint64_t left = state.entryHeader.uncompressedSize;

    RangeInput rc;
    rc.in = state.inputCursor;
    rc.end = rc.in + (state.inputAvail > 0 ? state.inputAvail : 0);
    rc.range = 0xFFFFFFFFu;
    rc.code = 0;
    lzmaOverrun = false;
    // Five bytes start the code; the first is always 0, and the code lies
    // below the range.
    unsigned first = NextInput(rc);
    for (int i = 0; i < 4; ++i) rc.code = (rc.code << 8) | NextInput(rc);
    int result = LZMA_DAMAGED;
    bool ended = false;
    if (first != 0 || rc.code == rc.range) goto done;

    {
    uint32_t pos = 0, pending = 0;
    uint32_t rep0 = 0, rep1 = 0, rep2 = 0, rep3 = 0;
    unsigned modelState = 0;
    bool wrapped = false;
    for (;;) {
        // The piece: to the next 64 KiB of the window or its end, and no
        // further than the entry's output.
        uint32_t start = pos;
        uint32_t limit = (pos | (IO_UNIT - 1)) + 1;
        if (limit > windowSize) limit = windowSize;
        if (limit - pos > left) limit = pos + (uint32_t)left;
        if (pending != 0) {
            // The rest of a match that the last piece's end cut.
            uint32_t count = limit - pos < pending ? limit - pos : pending;
            pos = CopyMatch(window, windowSize, pos, rep0, count);
            pending -= count;
        }
        // At the entry's size only an end marker may follow: it is looked
        // for when the flag promises one, and when the stream goes on.
        bool atSize = left == limit - start;
        if (atSize && pending == 0 && pos == limit) {
            if (!endMarker) {
                Normalize(rc);
                if (rc.code == 0 && rc.in == rc.end && state.compressedLeft == 0) {
                    ended = true;
                }
            }
        }
        if (pos < limit || (atSize && pending == 0 && !ended)) {
            do {
                unsigned posState = pos & pbMask;
                if (DecodeBit(rc, &probs->isMatch[(modelState << 4) + posState]) == 0) {
                    unsigned previous = window[(pos != 0 ? pos : windowSize) - 1];
                    uint16_t* coder = decoder->literal +
                                      LZMA_LITERAL_CODER * ((((pos & lpMask) << lc) + (previous >> (8 - lc))));
                    unsigned symbol = 1;
                    if (modelState < LZMA_LITERAL_STATES) {
#pragma GCC unroll 8
                        for (int bit = 0; bit < 8; ++bit) symbol = (symbol << 1) | DecodeBitMasked(rc, coder + symbol);
                    } else {
                        // After a match: bits are coded under the byte at the
                        // last distance as long as they agree with it, then
                        // as a plain literal. `offs` is 0x100 while they
                        // agree and 0 from the first difference on, which
                        // picks the probabilities without a branch.
                        uint32_t from = pos - rep0 - 1;
                        if (from >= windowSize) from += windowSize;
                        unsigned matchByte = window[from];
                        unsigned offs = 0x100;
#pragma GCC unroll 8
                        for (int bit = 0; bit < 8; ++bit) {
                            matchByte <<= 1;
                            unsigned matchBit = matchByte & offs;
                            unsigned decoded = DecodeBitMasked(rc, coder + offs + matchBit + symbol);
                            symbol = (symbol << 1) | decoded;
                            offs &= ~(matchBit ^ (decoded << 8));
                        }
                    }
                    window[pos++] = (unsigned char)symbol;
                    modelState = modelState < 4 ? 0 : modelState < 10 ? modelState - 3 : modelState - 6;
                    continue;
                }
                // A match or a repeated distance: both go on to one length
                // coder (one place that decodes a length keeps the decoder's
                // locals in registers), a match then to its distance.
                bool repeated = DecodeBit(rc, &probs->isRep[modelState]) != 0;
                if (repeated) {
                    // A repeated distance before any output.
                    if (!wrapped && pos == 0) goto done;
                    if (DecodeBit(rc, &probs->isRepG0[modelState]) == 0) {
                        if (DecodeBit(rc, &probs->isRep0Long[(modelState << 4) + posState]) == 0) {
                            // One byte from the last distance.
                            modelState = modelState < LZMA_LITERAL_STATES ? 9 : 11;
                            uint32_t from = pos - rep0 - 1;
                            if (from >= windowSize) from += windowSize;
                            window[pos] = window[from];
                            ++pos;
                            continue;
                        }
                    } else {
                        uint32_t distance;
                        if (DecodeBit(rc, &probs->isRepG1[modelState]) == 0) {
                            distance = rep1;
                        } else {
                            if (DecodeBit(rc, &probs->isRepG2[modelState]) == 0) {
                                distance = rep2;
                            } else {
                                distance = rep3;
                                rep3 = rep2;
                            }
                            rep2 = rep1;
                        }
                        rep1 = rep0;
                        rep0 = distance;
                    }
                }
                uint32_t length =
                    DecodeLength(rc, repeated ? &probs->repLength : &probs->matchLength, posState);
                if (repeated) {
                    modelState = modelState < LZMA_LITERAL_STATES ? 8 : 11;
                } else {
                    modelState = modelState < LZMA_LITERAL_STATES ? 7 : 10;
                    uint32_t distance = DecodeDistance(rc, probs, length);
                    if (distance == LZMA_MARKER) {
                        ended = true;
                        break;
                    }
                    // Further back than the dictionary or the output so far.
                    if (distance >= dictSize || (!wrapped && distance >= pos)) goto done;
                    rep3 = rep2;
                    rep2 = rep1;
                    rep1 = rep0;
                    rep0 = distance;
                }
                length += LZMA_MATCH_MIN;
                uint32_t count = limit - pos < length ? limit - pos : length;
                pending = length - count;
                if (!wrapped && rep0 >= 7 && windowSize - pos >= count + 8) {
                    // The first lap, nothing overlapping within a word: whole
                    // words, the last one spilling into window bytes not
                    // yet written, which later output writes again.
                    unsigned char* to = window + pos;
                    const unsigned char* from = to - rep0 - 1;
                    for (uint32_t copied = 0; copied < count; copied += 8) {
                        uint64_t word;
                        __builtin_memcpy(&word, from + copied, 8);
                        __builtin_memcpy(to + copied, &word, 8);
                    }
                    pos += count;
                } else {
                    pos = CopyMatch(window, windowSize, pos, rep0, count);
                }
            } while (pos < limit);
        }
        if (lzmaOverrun || pos > limit) goto done;
        if (pos != start) PassToStage(window + start, pos - start);
        left -= pos - start;
        // A full window starts again from its start, but not at the entry's
        // end: the end marker is decoded under the true position's bits (a
        // window of the entry's size need not be a multiple of 16).
        if (pos == windowSize && left != 0) {
            pos = 0;
            wrapped = true;
        }
        if (ended) break;
        // Output past the entry's size.
        if (left == 0 && pending != 0) goto done;
    }
    // The end: an end marker at the entry's size only, the code back at 0
    // and every byte of the entry's data taken.
    if (left != 0) goto done;
    Normalize(rc);
    if (lzmaOverrun || rc.code != 0 || rc.in != rc.end || state.compressedLeft != 0) goto done;
    result = LZMA_DECODED;
    }

done:
    state.inputCursor = rc.in;
    state.inputAvail = (int32_t)(rc.end - rc.in);
    ReleaseLzma();
    return result;
}
