// The CRC-32 of ZIP: reflected polynomial 0xEDB88320; the preset and the final
// complement belong to the caller.
#include "engine/unzip_state.h"

static const uint32_t CRC_POLYNOMIAL = 0xEDB88320u;
enum { CRC_SLICES = 8 };

// crcSlices[k][n] is the register change that byte n causes when k zero bytes
// follow it, so eight bytes fold in with eight independent lookups instead of
// a chain of eight. Slice 0 is crcTable itself.
static uint32_t crcSlices[CRC_SLICES][256];

void BuildCrcTable() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ CRC_POLYNOMIAL : c >> 1;
        unzipState.crcTable[n] = c;
        crcSlices[0][n] = c;
    }
    for (int k = 1; k < CRC_SLICES; ++k) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = crcSlices[k - 1][n];
            crcSlices[k][n] = (c >> 8) ^ crcSlices[0][c & 0xFF];
        }
    }
}

static inline uint32_t Load32(const unsigned char* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void UpdateCrc(const unsigned char* data, uint32_t length) {
    const uint32_t (*t)[256] = crcSlices;
    uint32_t c = unzipState.crc;
    for (; length >= 8; length -= 8, data += 8) {
        uint32_t low = Load32(data) ^ c;
        uint32_t high = Load32(data + 4);
        c = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
            t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    }
    for (; length != 0; --length) c = t[0][(c ^ *data++) & 0xFF] ^ (c >> 8);
    unzipState.crc = c;
}
