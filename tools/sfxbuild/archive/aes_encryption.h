// AES-256 encryption of ZIP entries in the AE-2 form that archivers read
// (method 99 with the 0x9901 extra field): a random salt, a password
// verifier, the data in counter mode and an HMAC-SHA1 over what was written.
// OpenSSL's libcrypto does the cryptography; the format's parts are here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include "common/byte_order.h"

enum AesEntrySizes {
    AES_SALT_SIZE = 16,            // for a 256-bit key
    AES_VERIFIER_SIZE = 2,
    AES_CODE_SIZE = 10,
    AES_EXTRA_FIELD_SIZE = 11,     // id, size and the 7 bytes of the field
    AES_ENTRY_OVERHEAD = AES_SALT_SIZE + AES_VERIFIER_SIZE + AES_CODE_SIZE,
    ZIP_METHOD_AES = 99,
    AES_EXTRA_ID = 0x9901,
    ZIP_VERSION_AES = 51,
};

class AesEntryEncryptor {
public:
    // Derives the keys from the password and a fresh random salt.
    explicit AesEntryEncryptor(const std::string& password);
    ~AesEntryEncryptor();
    AesEntryEncryptor(const AesEntryEncryptor&) = delete;
    AesEntryEncryptor& operator=(const AesEntryEncryptor&) = delete;

    // The salt and the verifier, which go before the data.
    Bytes Header() const;
    // Enciphers `length` bytes in place, going on from the last call.
    void Encrypt(uint8_t* data, size_t length);
    // The authentication code, which goes after the data.
    Bytes Code();

private:
    friend class AesEntryDecryptor;
    AesEntryEncryptor() = default;
    struct State;
    std::unique_ptr<State> state_;
};

// The 0x9901 extra field's contents: AE-1 keeps the real CRC, AE-2 writes 0;
// the key is 128, 192 or 256 bits long (strength 1 to 3).
struct AesField {
    uint16_t vendorVersion = 0;
    uint8_t strength = 0;
    uint16_t realMethod = 0;
};
// The field read from an entry's extra field; nullopt when it is missing or
// malformed.
std::optional<AesField> ReadAesField(const Bytes& extra);
// The salt's length for a strength (8, 12 or 16 bytes); 0 for an unknown one.
size_t AesSaltSize(uint8_t strength);

// Reads an AES entry's data as the self-extractor does: the password is
// checked against the verifier first, the code over the enciphered bytes at
// the end.
class AesEntryDecryptor {
public:
    // saltAndVerifier: the first AesSaltSize + 2 bytes of the entry's data.
    AesEntryDecryptor(const std::string& password, uint8_t strength, const uint8_t* saltAndVerifier);
    bool PasswordMatches() const { return matches_; }
    void Decrypt(uint8_t* data, size_t length);
    bool CodeMatches(const uint8_t* code);  // the AES_CODE_SIZE bytes after the data

private:
    AesEntryEncryptor keys_;
    bool matches_ = false;
};

// The extra field of an AE-2 entry with a 256-bit key and its real method.
Bytes AesExtraField(uint16_t realMethod);
