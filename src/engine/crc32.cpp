// The CRC-32 of ZIP: reflected polynomial 0xEDB88320; the preset and the final
// complement belong to the caller.
#include <stddef.h>
#include "engine/crc32_internal.h"
#include "engine/unzip_state.h"

static const uint32_t CRC_POLYNOMIAL = 0xEDB88320u;

// Long spans are folded as CRC_BRAIDS interleaved streams of machine words:
// word k of every row of CRC_BRAIDS words belongs to stream k, so the streams'
// table lookups do not wait on each other. A stream's register moves a whole
// row at a time: byte j of its word, followed by the rest of the row, changes
// it by crcBraid[j][byte], which is the byte table entry carried through
// CRC_BRAIDS * word size - 1 - j more zero bytes. The last row joins the
// streams into one register again. Words are read little-endian, as x86 does.
typedef size_t CrcWord;
enum {
    CRC_BRAIDS = 4,
    CRC_WORD_BYTES = sizeof(CrcWord),
    CRC_ROW_BYTES = CRC_BRAIDS * CRC_WORD_BYTES,
};
static uint32_t crcBraid[CRC_WORD_BYTES][256];

static inline uint32_t CrcByte(uint32_t crc, unsigned char byte) {
    return unzipState.crcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

static inline uint32_t ZeroByte(uint32_t crc) { return unzipState.crcTable[crc & 0xFF] ^ (crc >> 8); }

void BuildCrcTable() {
    ChooseProcessorMethods();
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ CRC_POLYNOMIAL : c >> 1;
        unzipState.crcTable[n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = unzipState.crcTable[n];
        for (unsigned zeros = 1; zeros < CRC_ROW_BYTES; ++zeros) {
            c = ZeroByte(c);
            if (zeros >= CRC_ROW_BYTES - CRC_WORD_BYTES) crcBraid[CRC_ROW_BYTES - 1 - zeros][n] = c;
        }
    }
}

static inline CrcWord LoadWord(const unsigned char* p) {
    CrcWord word;
    __builtin_memcpy(&word, p, sizeof word);
    return word;
}

// A register moved across one word whose bytes it has been folded into.
static inline CrcWord CrcWordBytes(CrcWord word) {
#pragma GCC unroll 8
    for (unsigned j = 0; j < CRC_WORD_BYTES; ++j) word = (word >> 8) ^ unzipState.crcTable[word & 0xFF];
    return word;
}

enum { MULTIPLICATION_MIN_BYTES = 64 };

void UpdateCrc(const unsigned char* data, uint32_t length) {
    uint32_t crc = unzipState.crc;
    if (crcByMultiplication && length >= MULTIPLICATION_MIN_BYTES) {
        uint32_t folded = length & ~15u;
        crc = FoldCrcByMultiplication(crc, data, folded);
        data += folded;
        length -= folded;
    } else if (length >= 2 * CRC_ROW_BYTES) {
        while ((uintptr_t)data % CRC_WORD_BYTES != 0) {
            crc = CrcByte(crc, *data++);
            --length;
        }
        uint32_t rows = length / CRC_ROW_BYTES;
        length -= rows * CRC_ROW_BYTES;
        CrcWord braid[CRC_BRAIDS];
        braid[0] = crc;
#pragma GCC unroll 16
        for (unsigned k = 1; k < CRC_BRAIDS; ++k) braid[k] = 0;
        for (; rows > 1; --rows, data += CRC_ROW_BYTES) {
            CrcWord word[CRC_BRAIDS];
#pragma GCC unroll 16
            for (unsigned k = 0; k < CRC_BRAIDS; ++k) {
                word[k] = braid[k] ^ LoadWord(data + k * CRC_WORD_BYTES);
                braid[k] = crcBraid[0][word[k] & 0xFF];
            }
#pragma GCC unroll 8
            for (unsigned j = 1; j < CRC_WORD_BYTES; ++j) {
#pragma GCC unroll 16
                for (unsigned k = 0; k < CRC_BRAIDS; ++k) braid[k] ^= crcBraid[j][(word[k] >> (8 * j)) & 0xFF];
            }
        }
        CrcWord joined = 0;
#pragma GCC unroll 16
        for (unsigned k = 0; k < CRC_BRAIDS; ++k)
            joined = CrcWordBytes(braid[k] ^ joined ^ LoadWord(data + k * CRC_WORD_BYTES));
        data += CRC_ROW_BYTES;
        crc = (uint32_t)joined;
    }
    for (; length != 0; --length) crc = CrcByte(crc, *data++);
    unzipState.crc = crc;
}
