// AES-256 encryption of ZIP entries in the AE-2 form that archivers read
// (method 99 with the 0x9901 extra field): a random salt, a password
// verifier, the data in counter mode and an HMAC-SHA1 over what was written.
// OpenSSL's libcrypto does the cryptography; the format's parts are here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include "common/byte_order.h"

enum AesEntrySizes {
    AES_SALT_SIZE = 16,            // for a 256-bit key
    AES_VERIFIER_SIZE = 2,
    AES_CODE_SIZE = 10,
    AES_EXTRA_FIELD_SIZE = 11,     // id, size and the 7 bytes of the field
    AES_ENTRY_OVERHEAD = AES_SALT_SIZE + AES_VERIFIER_SIZE + AES_CODE_SIZE,
    ZIP_METHOD_AES = 99,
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
    struct State;
    std::unique_ptr<State> state_;
};

// The extra field of an AE-2 entry with a 256-bit key and its real method.
Bytes AesExtraField(uint16_t realMethod);
