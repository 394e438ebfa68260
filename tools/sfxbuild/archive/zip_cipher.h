// The traditional ZIP encryption: three keys stepped by every plain byte.
// Weak by today's measures (known-plaintext attacks break it quickly); it is
// what the stub can decrypt.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include "common/byte_order.h"

struct ZipCipher {
    uint32_t keys[3];
};

ZipCipher StartCipher(const std::string& password);
void EncryptBytes(ZipCipher& cipher, uint8_t* data, size_t length);
void DecryptBytes(ZipCipher& cipher, uint8_t* data, size_t length);

// The 12 bytes in front of an entry's data, enciphered: 11 random bytes and
// the high byte of the entry's CRC, which the stub checks a password against.
Bytes EncryptionHeader(ZipCipher& cipher, uint32_t crc);
