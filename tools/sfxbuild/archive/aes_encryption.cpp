/*
 * Encrypts and decrypts ZIP entries with AES in counter mode plus an HMAC-SHA1, in the layout of
 * the 0x9901 extra field. AesEntryEncryptor::State holds the derived keys, the OpenSSL cipher and
 * MAC contexts, and the position in the key stream. AesEntryDecryptor reuses the same State
 * through a private default-constructed encryptor, setting the key size from the entry's strength
 * and marking it as decrypting, so both directions share one Encrypt loop. An encryptor is used as
 * Header, then Encrypt over the data in any number of calls, then Code once; a decryptor as
 * PasswordMatches, Decrypt, then CodeMatches.
 */
#include "archive/aes_encryption.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>

#include "common/build_failure.h"
#include "sources/zip_directory.h"

namespace {

// Sizes in bytes of the key the encryptor writes and of one AES block; the strength and vendor
// version are the values its extra field carries.
enum AesParameters {
    AES_KEY_SIZE = 32,
    AES_BLOCK = 16,
    AES_ITERATIONS = 1000,   // fixed by the format
    AES_STRENGTH_256 = 3,
    AES_VENDOR_VERSION_2 = 2,  // AE-2: the CRC is written as 0
    // Key stream blocks made per cipher call.
    AES_BATCH_BLOCKS = 4096,
};

}  // namespace

struct AesEntryEncryptor::State {
    uint8_t salt[AES_SALT_SIZE];
    size_t keySize = AES_KEY_SIZE;
    // Filled by one PBKDF2 call: bytes 0 to keySize are the AES key, the next keySize the HMAC
    // key, then two verifier bytes; sized for the largest key, so shorter keys leave the tail
    // unused.
    uint8_t derived[2 * AES_KEY_SIZE + AES_VERIFIER_SIZE];
    EVP_CIPHER_CTX* cipher = nullptr;
    EVP_MAC* macKind = nullptr;
    EVP_MAC_CTX* mac = nullptr;
    // Pre-incremented before use, so the first block enciphers counter 1.
    uint64_t counter = 0;             // the last block number enciphered
    uint8_t stream[AES_BLOCK];        // key stream of a block begun, not used up
    // Starts as a full block, so the first Encrypt call makes new key stream instead of reading
    // stream.
    size_t streamUsed = AES_BLOCK;
    Bytes counters, keyStream;
    bool decrypting = false;

    // The encryption key, the authentication key and the verifier, in this
    // order, from one derivation.
    void Start(const std::string& password, size_t saltSize)
    {
        if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), salt,
                                   static_cast<int>(saltSize), AES_ITERATIONS,
                                   static_cast<int>(2 * keySize + AES_VERIFIER_SIZE), derived) != 1)
            Fail("cannot derive the encryption keys");
        // Counter mode with a little-endian block counter, which OpenSSL's own
        // counter mode (big-endian) does not count: the key stream is the
        // cipher, block by block, of the counter blocks.
        const EVP_CIPHER* kind = keySize == 16 ? EVP_aes_128_ecb() : keySize == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
        cipher = EVP_CIPHER_CTX_new();
        // ECB with padding off enciphers each counter block on its own and returns exactly as many
        // bytes as it is given.
        if (!cipher || EVP_EncryptInit_ex(cipher, kind, nullptr, derived, nullptr) != 1)
            Fail("cannot start the AES cipher");
        EVP_CIPHER_CTX_set_padding(cipher, 0);
        char digest[] = "SHA1";
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
        macKind = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        mac = macKind ? EVP_MAC_CTX_new(macKind) : nullptr;
        // The HMAC key is the second key-sized part of derived.
        if (!mac || EVP_MAC_init(mac, derived + keySize, keySize, params) != 1)
            Fail("cannot start the HMAC-SHA1 of the encryption");
    }
};

AesEntryEncryptor::AesEntryEncryptor(const std::string& password) : state_(new State)
{
    // A fresh salt for each encryptor, so the same password gives different keys for each entry.
    if (RAND_bytes(state_->salt, AES_SALT_SIZE) != 1)
        Fail("the system's random source gave no salt for the encryption");
    state_->Start(password, AES_SALT_SIZE);
}

AesEntryEncryptor::~AesEntryEncryptor()
{
    // A default-constructed encryptor has no State until the decryptor gives it one; the key
    // material is wiped before the State is freed.
    if (!state_)
        return;
    State& s = *state_;
    EVP_MAC_CTX_free(s.mac);
    EVP_MAC_free(s.macKind);
    EVP_CIPHER_CTX_free(s.cipher);
    OPENSSL_cleanse(s.derived, sizeof s.derived);
    OPENSSL_cleanse(s.stream, sizeof s.stream);
}

Bytes AesEntryEncryptor::Header() const
{
    Bytes header(state_->salt, state_->salt + AES_SALT_SIZE);
    // The verifier follows the salt; the offset assumes the 32-byte key the encryptor's
    // constructor keeps.
    header.insert(header.end(), state_->derived + 2 * AES_KEY_SIZE, state_->derived + 2 * AES_KEY_SIZE + 2);
    return header;
}

void AesEntryEncryptor::Encrypt(uint8_t* data, size_t length)
{
    State& s = *state_;
    uint8_t* const start = data;
    const size_t total = length;
    // The code covers the enciphered bytes: what comes in when decrypting.
    if (s.decrypting && EVP_MAC_update(s.mac, start, total) != 1)
        Fail("the HMAC-SHA1 of the encryption failed");
    // Example: with no stream left and length 20, counters 1 and 2 are enciphered, all 20 bytes
    // are XORed, and usable % 16 is 4, so block 2 is saved with streamUsed 4 and the next call
    // spends its last 12 bytes first.
    while (length > 0) {
        if (s.streamUsed < AES_BLOCK) {
            *data++ ^= s.stream[s.streamUsed++];
            --length;
            continue;
        }
        // Whole blocks in batches; a block begun keeps its rest for the next call.
        size_t blocks = (length + AES_BLOCK - 1) / AES_BLOCK;
        // Caps the counter and key-stream buffers at 4096 blocks; longer data goes round the loop
        // again.
        if (blocks > AES_BATCH_BLOCKS)
            blocks = AES_BATCH_BLOCKS;
        s.counters.assign(blocks * AES_BLOCK, 0);
        s.keyStream.resize(blocks * AES_BLOCK);
        for (size_t b = 0; b < blocks; ++b) {
            uint64_t n = ++s.counter;
            // Little-endian counter in the first 8 bytes; the other 8 stay zero from assign.
            for (int i = 0; i < 8; ++i)
                s.counters[b * AES_BLOCK + i] = static_cast<uint8_t>(n >> (8 * i));
        }
        int produced = 0;
        if (EVP_EncryptUpdate(s.cipher, s.keyStream.data(), &produced, s.counters.data(),
                              static_cast<int>(s.counters.size())) != 1)
            Fail("the AES cipher failed");
        // The last batch can cover more bytes than are left; only those left are used.
        size_t usable = blocks * AES_BLOCK < length ? blocks * AES_BLOCK : length;
        for (size_t i = 0; i < usable; ++i)
            data[i] ^= s.keyStream[i];
        // Only a partly used block is kept; after whole blocks streamUsed stays at 16.
        if (usable % AES_BLOCK != 0) {
            size_t lastBlock = usable - usable % AES_BLOCK;
            std::memcpy(s.stream, &s.keyStream[lastBlock], AES_BLOCK);
            s.streamUsed = usable % AES_BLOCK;
        }
        data += usable;
        length -= usable;
    }
    // When encrypting, the MAC is fed after the XOR, so both directions authenticate the
    // enciphered bytes.
    if (!s.decrypting && EVP_MAC_update(s.mac, start, total) != 1)
        Fail("the HMAC-SHA1 of the encryption failed");
}

Bytes AesEntryEncryptor::Code()
{
    uint8_t code[EVP_MAX_MD_SIZE];
    size_t length = 0;
    // HMAC-SHA1 yields 20 bytes, of which the format keeps the first AES_CODE_SIZE.
    if (EVP_MAC_final(state_->mac, code, &length, sizeof code) != 1 || length < AES_CODE_SIZE)
        Fail("the HMAC-SHA1 of the encryption failed");
    return Bytes(code, code + AES_CODE_SIZE);
}

std::optional<AesField> ReadAesField(const Bytes& extra)
{
    std::optional<Bytes> field = FindExtraBlock(extra, AES_EXTRA_ID);
    // A field shorter than its 7 data bytes is refused before any byte is indexed; bytes 2 and 3
    // must be 'A' and 'E'.
    if (!field || field->size() < AES_EXTRA_FIELD_SIZE - 4 || (*field)[2] != 'A' || (*field)[3] != 'E')
        return std::nullopt;
    // Vendor version at offset 0, strength at 4, real method at 5.
    return AesField{GetU16(field->data()), (*field)[4], GetU16(field->data() + 5)};
}

size_t AesSaltSize(uint8_t strength)
{
    // Strengths 1, 2 and 3 give 8, 12 and 16; anything else gives 0, which the decryptor turns
    // into a failure.
    return strength >= 1 && strength <= 3 ? 4 + 4 * strength : 0;
}

AesEntryDecryptor::AesEntryDecryptor(const std::string& password, uint8_t strength, const uint8_t* saltAndVerifier)
{
    size_t saltSize = AesSaltSize(strength);
    if (saltSize == 0)
        Fail("unknown AES key strength " + std::to_string(strength));
    keys_.state_.reset(new AesEntryEncryptor::State);
    AesEntryEncryptor::State& s = *keys_.state_;
    // 16, 24 or 32 bytes, which Start uses to pick AES-128, 192 or 256 and the derivation length.
    s.keySize = 8 + 8 * strength;
    s.decrypting = true;
    std::memcpy(s.salt, saltAndVerifier, saltSize);
    s.Start(password, saltSize);
    // Known before any data is read, so a wrong password can be refused without deciphering.
    matches_ = std::memcmp(s.derived + 2 * s.keySize, saltAndVerifier + saltSize, AES_VERIFIER_SIZE) == 0;
}

void AesEntryDecryptor::Decrypt(uint8_t* data, size_t length)
{
    // The counter-mode XOR is its own inverse; the decrypting flag only moves the MAC update
    // before the XOR.
    keys_.Encrypt(data, length);
}

bool AesEntryDecryptor::CodeMatches(const uint8_t* code)
{
    Bytes computed = keys_.Code();
    // Only the first AES_CODE_SIZE bytes are compared.
    return std::memcmp(computed.data(), code, AES_CODE_SIZE) == 0;
}

Bytes AesExtraField(uint16_t realMethod)
{
    // Id and data size, then vendor version 2, 'AE', strength 3 and the real method: 11 bytes in
    // all.
    Bytes field;
    AppendU16(field, AES_EXTRA_ID);
    AppendU16(field, AES_EXTRA_FIELD_SIZE - 4);
    AppendU16(field, AES_VENDOR_VERSION_2);
    field.push_back('A');
    field.push_back('E');
    field.push_back(AES_STRENGTH_256);
    AppendU16(field, realMethod);
    return field;
}
