#include "archive/zip_cipher.h"

#include <libdeflate.h>
#include <random>

namespace {

// The cipher steps its first key by CRC-32 without the inversions at the
// start and end; libdeflate's CRC of one byte, inverted on both sides, is that
// step, so the table comes from the same CRC the archive uses.
const uint32_t* StepTable()
{
    static uint32_t table[256];
    static bool built = false;
    if (!built) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint8_t byte = static_cast<uint8_t>(n);
            table[n] = ~libdeflate_crc32(~0u, &byte, 1);
        }
        built = true;
    }
    return table;
}

uint32_t CrcStep(uint32_t crc, uint8_t byte)
{
    return StepTable()[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

void UpdateKeys(ZipCipher& c, uint8_t plain)
{
    c.keys[0] = CrcStep(c.keys[0], plain);
    c.keys[1] = (c.keys[1] + (c.keys[0] & 0xFF)) * 134775813u + 1;
    c.keys[2] = CrcStep(c.keys[2], static_cast<uint8_t>(c.keys[1] >> 24));
}

uint8_t KeyStreamByte(const ZipCipher& c)
{
    uint32_t t = (c.keys[2] & 0xFFFF) | 2;
    return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

}  // namespace

ZipCipher StartCipher(const std::string& password)
{
    ZipCipher c = {{0x12345678u, 0x23456789u, 0x34567890u}};
    for (char p : password)
        UpdateKeys(c, static_cast<uint8_t>(p));
    return c;
}

void EncryptBytes(ZipCipher& cipher, uint8_t* data, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        uint8_t plain = data[i];
        data[i] = plain ^ KeyStreamByte(cipher);
        UpdateKeys(cipher, plain);
    }
}

Bytes EncryptionHeader(ZipCipher& cipher, uint32_t crc)
{
    std::random_device random;
    Bytes header(12);
    for (size_t i = 0; i < 11; ++i)
        header[i] = static_cast<uint8_t>(random());
    header[11] = static_cast<uint8_t>(crc >> 24);
    EncryptBytes(cipher, header.data(), header.size());
    return header;
}

void DecryptBytes(ZipCipher& cipher, uint8_t* data, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        data[i] ^= KeyStreamByte(cipher);
        UpdateKeys(cipher, data[i]);
    }
}
