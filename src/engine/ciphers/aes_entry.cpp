// AES-encrypted entries: method 99 with the 0x9901 extra field, which names
// the key strength and the real method, in both forms (AE-1 keeps the CRC,
// AE-2 stores 0 and leaves the check to the authentication code). The data
// is a salt, a two-byte password verifier, the enciphered file, and ten
// bytes of HMAC-SHA1 over the enciphered bytes.
#include "engine/unzip_state.h"
#include "engine/zip_records.h"
#include "launch/messages.h"
#include "ui/password_prompt.h"
#include "launch/text_util.h"

enum AesEntryFormat {
    AES_EXTRA_SIZE = 7,            // vendor version, "AE", strength, real method
    EXTRA_FIELD_HEADER = 4,        // id and size of each extra record
};

// The AES record's first words, little-endian: id 0x9901 and size 7; vendor
// version 1 and "AE" (version 2 is one more).
enum AesExtraWords : uint32_t {
    AES_EXTRA_HEAD = 0x00079901,
    AES_EXTRA_AE1 = 0x45410001,
};

enum AesEntryData {
    AES_VERIFIER_SIZE = 2,
    AES_CODE_SIZE = 10,
    AES_ITERATIONS = 1000,
    AES_MAX_KEY = 32,
    AES_MAX_SALT = 16,
};

// The AES record comes first or near it, within what ReadLocalExtra holds.
void DecodeAesField(const unsigned char* field, uint32_t length) {
    UnzipState& state = unzipState;
    for (uint32_t at = 0; at + EXTRA_FIELD_HEADER + AES_EXTRA_SIZE <= length;
         at += EXTRA_FIELD_HEADER + ReadLe16(field + at + 2)) {
        const unsigned char* record = field + at;
        // Id and size; then vendor version 1 or 2 and "AE"; then the strength.
        uint32_t version = ReadLe32(record + EXTRA_FIELD_HEADER) - AES_EXTRA_AE1;
        unsigned strength = record[EXTRA_FIELD_HEADER + 4];
        if (ReadLe32(record) == AES_EXTRA_HEAD && version < 2 && strength - 1 < 3) {
            state.aes.strength = (uint8_t)strength;
            state.aes.vendorVersion = (uint8_t)(version + 1);
            state.entryHeader.method = ReadLe16(record + EXTRA_FIELD_HEADER + 5);
            break;
        }
    }
}

// Bytes of the entry outside its enciphered data; where a volume ends inside
// them, the rest comes from the next disk.
static void ReadEntryBytes(unsigned char* bytes, uint32_t count) {
    UnzipState& state = unzipState;
    int32_t got = ReadArchive(bytes, count);
    if (got < 0) got = 0;
    if ((uint32_t)got != count && state.spanned) {
        RequestVolume((uint16_t)(state.currentDisk + 1), state.volumesNamedExe);
        int32_t more = ReadArchive(bytes + got, count - (uint32_t)got);
        if (more > 0) got += more;
    }
    if ((uint32_t)got != count) ReportReadError(READ_ERROR_ENCRYPTION_HEADER);
}

bool ReadAesHeader() {
    UnzipState& state = unzipState;
    AesEntryState& aes = state.aes;
    if (!state.password) return false;
    uint32_t keyLength = 8 + 8 * aes.strength, saltLength = keyLength / 2;
    uint32_t overhead = saltLength + AES_VERIFIER_SIZE + AES_CODE_SIZE;
    // Too short for its salt, verifier and code: the count of enciphered
    // bytes would wrap around.
    if (state.compressedLeft < overhead) ReportReadError(READ_ERROR_ENCRYPTION_HEADER);
    unsigned char header[AES_MAX_SALT + AES_VERIFIER_SIZE];
    ReadEntryBytes(header, saltLength + AES_VERIFIER_SIZE);
    state.compressedLeft -= overhead;
    BuildAesTables();
    // The key, the authentication key and the verifier, one after another.
    unsigned char derived[2 * AES_MAX_KEY + AES_VERIFIER_SIZE];
    bool match;
    do {
        Pbkdf2Sha1((const unsigned char*)state.password, TextLength(state.password), header, saltLength,
                   AES_ITERATIONS, derived, 2 * keyLength + AES_VERIFIER_SIZE);
        match = ReadLe16(derived + 2 * keyLength) == ReadLe16(header + saltLength);
    } while (!match && AskPasswordAgain());
    ExpandAesKey(derived, keyLength / 4);
    HmacStart(&aes.mac, derived + keyLength, keyLength);
    MemFill(derived, 0, sizeof derived);
    return match;
}

// The code covers the enciphered bytes, so it is taken before deciphering.
void DecryptAesRun(unsigned char* bytes, int32_t count) {
    Sha1Feed(&unzipState.aes.mac.run, bytes, (uint32_t)count);
    AesCtrRun(bytes, (uint32_t)count);
}

bool AesCodeMatches() {
    // Data that the stream left unread is authenticated all the same.
    while (FillInput() > 0) {
    }
    unsigned char stored[AES_CODE_SIZE], code[SHA1_DIGEST_SIZE];
    ReadEntryBytes(stored, AES_CODE_SIZE);
    HmacFinish(&unzipState.aes.mac, code);
    unsigned difference = 0;
    for (int i = 0; i < AES_CODE_SIZE; ++i) difference |= stored[i] ^ code[i];
    return difference == 0;
}
