// The decoder's bit input over NextByte, and the steps of one stream that the
// decoder's files share. Internal to the Deflate decoder.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "engine/decoders/huffman_table.h"
#include "engine/unzip_state.h"

typedef size_t BitWord;
enum { BITWORD_BITS = sizeof(BitWord) * 8 };

// The byte cell handed to NextByte. At the end of the input it keeps the last
// byte received, which is shifted in again as filler for the look-ahead.
extern uint16_t inflateCell;
// Filler bytes taken since the input ran out in this stream. Before each
// literal/length code the decoder looks ahead by its primary width (at most
// 11 bits, the literal/length width of a dynamic block; 9 in a fixed block),
// which may reach two bytes past the end of a proper stream; a stream that
// asks for more has run out of data.
extern unsigned inflateOverrun;
enum { MAX_OVERRUN_BYTES = 2 };

// Makes at least n bits (n <= 16) available in unzipState's bit buffer, one
// byte at a time, exactly when the stream needs them. False once the input
// is exhausted beyond the look-ahead allowance.
bool NeedBits(unsigned n);

inline unsigned PeekBits(unsigned n) {
    return (unsigned)(unzipState.bitBuffer & (((BitWord)1 << n) - 1));
}

inline void DropBits(unsigned n) {
    unzipState.bitBuffer >>= n;
    unzipState.bitCount = (uint16_t)(unzipState.bitCount - n);
}

// The fast loop works with 32-bit words, as in the product's own build; set
// where the machine word is wider only by tests, to run that loop natively.
extern bool inflateNarrowWord;

// The block steps; all return an InflateResult.
int DecodeBlock(bool* last);
int DecodeStored();
int DecodeFixed();
int DecodeDynamic();
int DecodeCodes(const HuffEntry* literals, const HuffEntry* distances,
                unsigned literalBits, unsigned distanceBits);
