/*
 * Computes ZIP's CRC-32 a byte at a time from a 256-entry table that is built on the first call.
 */
#include "archive/crc32.h"

static const uint32_t* CrcTable()
{
    static uint32_t table[256];
    static bool built = false;
    if (!built) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        built = true;
    }
    return table;
}

uint32_t Crc32(const uint8_t* data, size_t length, uint32_t previous)
{
    const uint32_t* table = CrcTable();
    // Inverting on entry and exit lets a finished CRC be passed back as previous to continue it,
    // while 0 starts fresh.
    uint32_t c = ~previous;
    for (size_t i = 0; i < length; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}
