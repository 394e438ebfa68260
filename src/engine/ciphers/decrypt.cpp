// Traditional ZIP encryption: the three keys from the password, the gate of
// the 12-byte encryption header, and deciphering the entry's data as it loads.
#include "engine/unzip_state.h"
#include "launch/messages.h"
#include "ui/password_prompt.h"

enum {
    KEY0_START = 0x12345678u,
    KEY1_START = 0x23456789u,
    KEY2_START = 0x34567890u,
    KEY1_MULTIPLIER = 134775813u,
    ENCRYPTION_HEADER_SIZE = 12,
};

void InitKeys(const char* text) {
    DecryptKeys& keys = unzipState.keys;
    keys.key0 = KEY0_START;
    keys.key1 = KEY1_START;
    keys.key2 = KEY2_START;
    // The password's ANSI bytes exactly as typed, taken unsigned.
    for (const unsigned char* p = (const unsigned char*)text; *p; ++p) UpdateKeys(*p);
}

void UpdateKeys(unsigned char c) {
    DecryptKeys& keys = unzipState.keys;
    const uint32_t* table = unzipState.crcTable;
    keys.key0 = table[(keys.key0 ^ c) & 0xFF] ^ (keys.key0 >> 8);
    keys.key1 = (keys.key1 + (keys.key0 & 0xFF)) * KEY1_MULTIPLIER + 1;
    keys.key2 = table[(keys.key2 ^ (keys.key1 >> 24)) & 0xFF] ^ (keys.key2 >> 8);
}

unsigned char DecryptByte() {
    uint32_t t = (unzipState.keys.key2 & 0xFFFF) | 2;
    return (unsigned char)(((uint32_t)t * (t ^ 1u)) >> 8);
}

void DecryptBuffer(unsigned char* bytes, int32_t count) {
    const uint32_t* table = unzipState.crcTable;
    uint32_t key0 = unzipState.keys.key0;
    uint32_t key1 = unzipState.keys.key1;
    uint32_t key2 = unzipState.keys.key2;
    // Each byte waits for the keys of the one before, so the loop is as fast
    // as that chain is short: the cipher byte is folded into key0 before the
    // key stream byte is known, and key1's own product is formed beside the
    // chain. The key stream byte is bits 8 to 15 of a product, which the bits
    // of key2 above 15 never reach.
    for (int32_t i = 0; i < count; ++i) {
        uint32_t t = key2 | 2;
        uint32_t cipher = bytes[i];
        uint32_t ahead = key0 ^ cipher;
        uint32_t stream = (t * (t ^ 1u)) >> 8;
        bytes[i] = (unsigned char)(cipher ^ stream);
        key0 = table[(ahead ^ stream) & 0xFF] ^ (key0 >> 8);
        uint32_t scaled = key1 * KEY1_MULTIPLIER + 1;
        key1 = scaled + (key0 & 0xFF) * KEY1_MULTIPLIER;
        key2 = table[(key2 ^ (key1 >> 24)) & 0xFF] ^ (key2 >> 8);
    }
    unzipState.keys.key0 = key0;
    unzipState.keys.key1 = key1;
    unzipState.keys.key2 = key2;
}

bool CheckEncryptionHeader(const unsigned char* bytes) {
    InitKeys(unzipState.password);
    unsigned char plain = 0;
    for (int i = 0; i < ENCRYPTION_HEADER_SIZE; ++i) {
        plain = (unsigned char)(bytes[i] ^ DecryptByte());
        UpdateKeys(plain);
    }
    // With a data descriptor the CRC is not known when the header is written,
    // so the check byte is the high byte of the modification time instead.
    const LocalEntryHeader& header = unzipState.entryHeader;
    unsigned char expected = unzipState.entryHasDescriptor ? (unsigned char)(header.modTime >> 8)
                                                           : (unsigned char)(header.crc32 >> 24);
    return plain == expected;
}

bool ReadEncryptionHeader() {
    if (!unzipState.password) return false;
    // An entry too short to hold the header would have it read from the next
    // record and leave a count of data left that wrapped around.
    if (unzipState.compressedLeft < ENCRYPTION_HEADER_SIZE) ReportReadError(READ_ERROR_ENCRYPTION_HEADER);
    unsigned char header[ENCRYPTION_HEADER_SIZE];
    // Straight from the open volume, not through the fills: a header cut by
    // the end of a volume is a read error, not a disk change.
    UINT got = _lread(unzipState.archiveFile, header, ENCRYPTION_HEADER_SIZE);
    if (got != ENCRYPTION_HEADER_SIZE) ReportReadError(READ_ERROR_ENCRYPTION_HEADER);
    unzipState.compressedLeft -= ENCRYPTION_HEADER_SIZE;
    while (!CheckEncryptionHeader(header)) {
        if (!AskPasswordAgain()) return false;
    }
    return true;
}
