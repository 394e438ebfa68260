// The ciphers of AES-encrypted entries: AES in counter mode (encryption
// direction only, which is all counter mode needs), SHA-1, HMAC-SHA1 and
// PBKDF2-HMAC-SHA1. The working state of one entry lives in unzipState.aes.
#pragma once
#include <stdint.h>

enum AesSizes {
    AES_BLOCK_SIZE = 16,
    AES_MAX_ROUND_KEY_WORDS = 60,  // 4 * (14 rounds + 1)
    SHA1_BLOCK_SIZE = 64,
    SHA1_DIGEST_SIZE = 20,
};

// A SHA-1 over bytes fed in runs of any length.
struct Sha1Run {
    uint32_t h[5];
    uint32_t length;               // bytes fed so far
    unsigned char block[SHA1_BLOCK_SIZE];
};

// HMAC-SHA1: the states after the key's inner and outer blocks, kept so that
// every message under one key starts from them.
struct HmacSha1 {
    uint32_t inner[5];
    uint32_t outer[5];
    Sha1Run run;
};

// The key and counter of one entry, and its authentication code so far.
struct AesEntryState {
    uint8_t strength;              // 0: not an AES entry; 1, 2, 3: 128, 192, 256-bit key
    uint8_t vendorVersion;         // 1: the CRC is stored and checked; 2: it is not stored
    uint8_t rounds;
    uint8_t streamUsed;            // bytes of `stream` already used (16: none left)
    uint32_t counter;              // the last block number enciphered
    uint32_t roundKeys[AES_MAX_ROUND_KEY_WORDS];
    uint32_t stream[AES_BLOCK_SIZE / 4];  // key stream of the block begun
    HmacSha1 mac;
};

// AES (aes_cipher.cpp). The tables are computed on first use.
void BuildAesTables();
// Expands a key of `keyWords` 32-bit words (4, 6 or 8) into unzipState.aes.
void ExpandAesKey(const unsigned char* key, unsigned keyWords);
// XORs the key stream of counter mode over `count` bytes, going on from where
// the last run stopped; the counter is little-endian and starts at 1.
void AesCtrRun(unsigned char* data, uint32_t count);

// The processor has the AES instructions (and the system keeps its vector
// registers): whole blocks go through them (aes_ni.cpp). Set by
// ChooseProcessorMethods with the CRC's own choice (crc32_clmul.cpp).
extern bool aesByInstructions;
void AesCtrBlocksByInstructions(unsigned char* data, uint32_t blocks);

// The processor has the SHA instructions: SHA-1 blocks go through them
// (sha1_ni.cpp). Set by ChooseProcessorMethods.
extern bool sha1ByInstructions;
void Sha1BlocksByInstructions(uint32_t* h, const unsigned char* data, uint32_t blocks);

// PBKDF2's output blocks are independent streams, computed PBKDF2_LANES at a
// time. Each of these takes the HMAC key's inner and outer states and each
// stream's first U, and leaves there the sum of that U and the next `rounds`
// ones: by the SHA instructions (sha1_ni.cpp), or in vector
// registers, one stream per lane (sha1_lanes.cpp), where sha1ByVectors says
// that the processor and the system have them (set by ChooseProcessorMethods).
enum { PBKDF2_LANES = 4 };
// Built for speed (natively) their loops are laid out in full and their
// steps inlined into each caller, which keeps the streams' words in
// registers; built for size (the Windows images) they stay loops and calls,
// a quarter of the bytes.
#define SHA1_PRAGMA(text) _Pragma(#text)
#if defined(__OPTIMIZE_SIZE__)
#define UNROLLED(count)
#define INLINED_FOR_SPEED
#else
#define UNROLLED(count) SHA1_PRAGMA(GCC unroll count)
#define INLINED_FOR_SPEED inline __attribute__((always_inline))
#endif
extern bool sha1ByVectors;
void Pbkdf2RoundsByInstructions(const uint32_t* inner, const uint32_t* outer, unsigned char (*u)[SHA1_DIGEST_SIZE],
                                uint32_t rounds);
void Pbkdf2RoundsByVectors(const uint32_t* inner, const uint32_t* outer, unsigned char (*u)[SHA1_DIGEST_SIZE],
                           uint32_t rounds);
extern const uint32_t SHA1_ROUND_CONSTANT[4];

// SHA-1 and HMAC-SHA1 (sha1_hmac.cpp).
void Sha1Blocks(uint32_t* h, const unsigned char* data, uint32_t blocks);
void Sha1Feed(Sha1Run* run, const unsigned char* data, uint32_t count);
void Sha1Finish(Sha1Run* run, unsigned char* digest);
void HmacStart(HmacSha1* mac, const unsigned char* key, uint32_t keyLength);
void HmacRestart(HmacSha1* mac);
void HmacFinish(HmacSha1* mac, unsigned char* digest);
// PBKDF2 with HMAC-SHA1: `length` bytes of key material from the password.
void Pbkdf2Sha1(const unsigned char* password, uint32_t passwordLength, const unsigned char* salt,
                uint32_t saltLength, uint32_t iterations, unsigned char* out, uint32_t length);
