// Decoding tables of the Deflate decoder: one Huffman code becomes a lookup
// table indexed by the next input bits, so most symbols cost one access.
#pragma once
#include <stdint.h>

// One entry of a decoding table.
//
//   op 0..13   a length or distance symbol: op extra bits follow the code,
//              value is the base length (3..258) or base distance (1..24577)
//   op 15      the end-of-block symbol 256 (value 256)
//   op 16      a literal byte, or a code-length symbol 0..18, in value
//   op 16 + n  a link: the code goes on in a sub-table of 2^n entries that
//              starts value entries after the primary table, indexed by the
//              next n bits
//   op 99      no symbol: a pattern that no code of an incomplete code takes,
//              or a symbol that must not occur (literal/length 286 and 287)
//
// bits is how many input bits the entry consumes at its level: the code's
// length in the primary table, the primary width in a link, and the code's
// length minus the primary width in a sub-table.
//
// A table is indexed least significant bit first (Deflate sends codes most
// significant bit first, so each index is the bit-reversed code). A code of
// length k that fits the primary width l fills the 2^(l-k) primary entries
// whose low k index bits are its code. Longer codes go one level deeper: two
// levels always suffice, since a sub-table may be as wide as the longest code
// needs. A code's primary table and all its sub-tables live in one block, the
// primary table first; that block is the code's handle.
struct HuffEntry {
    uint8_t op;
    uint8_t bits;
    uint16_t value;
};

enum HuffOp {
    OP_END_OF_BLOCK = 15,
    OP_LITERAL = 16,
    OP_INVALID = 99,
};

enum HuffResult { HUFF_OK = 0, HUFF_INCOMPLETE = 1, HUFF_OVERSUBSCRIBED = 2 };

enum { MAX_CODE_BITS = 15, MAX_CODE_SYMBOLS = 288 };

// Builds the table of the code given by `count` code lengths (0 = unused).
// Symbols below `simpleCount` decode to themselves (256 as end of block); the
// others take op from `extras` and value from `bases`, indexed by symbol -
// simpleCount. `width` comes in as the wanted primary width and goes out as
// the one used. Returns HUFF_OK (built, or an empty code: null table and width
// 0), HUFF_INCOMPLETE (the caller must still release the table; only a code
// that fits its primary table gets one, the others have nothing to decode
// with) or HUFF_OVERSUBSCRIBED (no table). Out of memory does not return.
int BuildHuffmanTable(const uint16_t* lengths, unsigned count, unsigned simpleCount,
                      const uint16_t* bases, const uint8_t* extras,
                      HuffEntry** table, unsigned* width);

// Releases a table built above; null releases nothing.
void FreeHuffmanTable(HuffEntry* table);
