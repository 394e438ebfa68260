// Building and releasing the decoding tables of one Huffman code.
#include "engine/decoders/huffman_table.h"
#include "launch/messages.h"
#include "platform.h"

static const char TEXT_NO_MEMORY[] = "not enough memory";

// The code's lengths sorted into canonical order: by length, then by symbol.
struct CodeLayout {
    const uint16_t* lengths;
    unsigned simpleCount;
    const uint16_t* bases;
    const uint8_t* extras;
    uint16_t lengthCount[MAX_CODE_BITS + 1];
    uint16_t sorted[MAX_CODE_SYMBOLS];
    unsigned symbols;
    unsigned root;
    unsigned longest;
};

static HuffEntry EntryFor(const CodeLayout& layout, unsigned symbol) {
    HuffEntry entry;
    if (symbol < layout.simpleCount) {
        entry.op = symbol < 256 ? (uint8_t)OP_LITERAL : (uint8_t)OP_END_OF_BLOCK;
        entry.value = (uint16_t)symbol;
    } else {
        entry.op = layout.extras[symbol - layout.simpleCount];
        entry.value = layout.bases[symbol - layout.simpleCount];
    }
    entry.bits = 0;
    return entry;
}

// Deflate codes are sent most significant bit first and the tables are indexed
// least significant bit first, so codes are counted up in bit-reversed form.
static uint32_t NextReversedCode(uint32_t code, unsigned length) {
    uint32_t bit = 1u << (length - 1);
    while (code & bit) bit >>= 1;
    if (bit == 0) return 0;
    return (code & (bit - 1)) + bit;
}

// Width of a new sub-table whose first code has `length` bits: as narrow as
// possible, but wide enough that the codes still to come under the same
// primary entry exactly fill it. `left` counts the codes not yet placed, this
// one included. Only complete codes get sub-tables, so the count comes out.
static unsigned SubTableBits(const uint16_t* left, unsigned length, unsigned root, unsigned longest) {
    unsigned bits = length - root;
    int32_t free = 1 << bits;
    while (root + bits < longest) {
        free -= left[root + bits];
        if (free <= 0) break;
        ++bits;
        free <<= 1;
    }
    return bits;
}

// Walks the codes in canonical order and stores their entries; with a null
// table it only counts the entries the primary table and its sub-tables need.
static uint32_t PlaceCodes(const CodeLayout& layout, HuffEntry* table) {
    uint16_t left[MAX_CODE_BITS + 1];
    for (unsigned length = 0; length <= MAX_CODE_BITS; ++length) left[length] = layout.lengthCount[length];
    const unsigned root = layout.root;
    const uint32_t rootSize = 1u << root;
    uint32_t used = rootSize;
    uint32_t code = 0;
    uint32_t subPrefix = rootSize;  // no sub-table yet
    uint32_t subStart = 0;
    unsigned subBits = 0;
    for (unsigned i = 0; i < layout.symbols; ++i) {
        unsigned symbol = layout.sorted[i];
        unsigned length = layout.lengths[symbol];
        HuffEntry entry = EntryFor(layout, symbol);
        if (length <= root) {
            entry.bits = (uint8_t)length;
            if (table) {
                for (uint32_t at = code; at < rootSize; at += 1u << length) table[at] = entry;
            }
        } else {
            uint32_t prefix = code & (rootSize - 1);
            if (prefix != subPrefix) {
                subPrefix = prefix;
                subBits = SubTableBits(left, length, root, layout.longest);
                subStart = used;
                used += 1u << subBits;
                if (table) {
                    HuffEntry link = {(uint8_t)(OP_LITERAL + subBits), (uint8_t)root, (uint16_t)subStart};
                    table[prefix] = link;
                }
            }
            entry.bits = (uint8_t)(length - root);
            if (table) {
                HuffEntry* sub = table + subStart;
                for (uint32_t at = code >> root; at < (1u << subBits); at += 1u << (length - root)) sub[at] = entry;
            }
        }
        --left[length];
        code = NextReversedCode(code, length);
    }
    return used;
}

int BuildHuffmanTable(const uint16_t* lengths, unsigned count, unsigned simpleCount,
                      const uint16_t* bases, const uint8_t* extras,
                      HuffEntry** table, unsigned* width) {
    CodeLayout layout;
    layout.lengths = lengths;
    layout.simpleCount = simpleCount;
    layout.bases = bases;
    layout.extras = extras;
    for (unsigned length = 0; length <= MAX_CODE_BITS; ++length) layout.lengthCount[length] = 0;
    for (unsigned symbol = 0; symbol < count; ++symbol) ++layout.lengthCount[lengths[symbol]];

    *table = nullptr;
    unsigned shortest = 1;
    while (shortest <= MAX_CODE_BITS && layout.lengthCount[shortest] == 0) ++shortest;
    if (shortest > MAX_CODE_BITS) {
        *width = 0;
        return HUFF_OK;
    }
    unsigned longest = MAX_CODE_BITS;
    while (layout.lengthCount[longest] == 0) --longest;
    unsigned wanted = *width;
    unsigned root = wanted < shortest ? shortest : wanted;
    if (root > longest) root = longest;
    *width = root;
    layout.root = root;
    layout.longest = longest;

    // Kraft sum: the patterns of each length that shorter codes left free.
    int32_t free = 1;
    for (unsigned length = 1; length <= MAX_CODE_BITS; ++length) {
        free = (free << 1) - layout.lengthCount[length];
        if (free < 0) return HUFF_OVERSUBSCRIBED;
    }
    // A single one-bit code is the one incomplete code Deflate allows: a
    // distance code with one distance used.
    bool incomplete = free > 0;
    int result = incomplete && longest > 1 ? HUFF_INCOMPLETE : HUFF_OK;
    // An incomplete code is decoded from only when it fits its primary table
    // (the fixed distance code, the one-bit code); others are rejected unused.
    if (incomplete && longest > wanted) return result;

    uint16_t offset[MAX_CODE_BITS + 2];
    offset[1] = 0;
    for (unsigned length = 1; length <= MAX_CODE_BITS; ++length)
        offset[length + 1] = (uint16_t)(offset[length] + layout.lengthCount[length]);
    for (unsigned symbol = 0; symbol < count; ++symbol) {
        if (lengths[symbol] != 0) layout.sorted[offset[lengths[symbol]]++] = (uint16_t)symbol;
    }
    layout.symbols = offset[MAX_CODE_BITS];

    // Left unfilled: a complete code's entries cover every slot of its tables,
    // and an incomplete one's are all set to invalid below first.
    uint32_t entries = PlaceCodes(layout, nullptr);
    HuffEntry* block = (HuffEntry*)LocalAlloc(LMEM_FIXED, entries * sizeof(HuffEntry));
    if (!block) ReportFailure(TEXT_NO_MEMORY);
    if (incomplete) {
        HuffEntry none = {(uint8_t)OP_INVALID, (uint8_t)root, 0};
        for (uint32_t at = 0; at < entries; ++at) block[at] = none;
    }
    PlaceCodes(layout, block);
    *table = block;
    return result;
}

void FreeHuffmanTable(HuffEntry* table) {
    if (table) LocalFree((HLOCAL)table);
}
