// SHA-1, HMAC-SHA1 and PBKDF2-HMAC-SHA1, as AES-encrypted entries derive
// their keys and authenticate their data. Plain and small: the data goes
// through in whole runs, and key derivation costs 2,000 blocks per 20 bytes,
// whose streams go four side by side (sha1_ni.cpp, sha1_lanes.cpp).
#include "engine/ciphers/aes_crypto.h"
#include "launch/text_util.h"

static const uint32_t SHA1_START[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
const uint32_t SHA1_ROUND_CONSTANT[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};

static inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

static void WriteBe32(unsigned char* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(value >> (24 - 8 * i));
}

static uint32_t ReadBe32(const unsigned char* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// The message schedule is kept as its last 16 words.
void Sha1Blocks(uint32_t* h, const unsigned char* data, uint32_t blocks) {
    if (sha1ByInstructions) {
        Sha1BlocksByInstructions(h, data, blocks);
        return;
    }
    for (; blocks != 0; --blocks, data += SHA1_BLOCK_SIZE) {
        uint32_t w[16];
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t x;
            if (i < 16) {
                x = ReadBe32(data + 4 * i);
            } else {
                x = Rotl(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
            }
            w[i & 15] = x;
            unsigned stage = i / 20;
            uint32_t f = stage == 0 ? d ^ (b & (c ^ d)) : stage == 2 ? (b & c) | (d & (b | c)) : b ^ c ^ d;
            uint32_t t = Rotl(a, 5) + f + e + SHA1_ROUND_CONSTANT[stage] + x;
            e = d;
            d = c;
            c = Rotl(b, 30);
            b = a;
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
}

static void StartRun(Sha1Run* run, const uint32_t* state, uint32_t length) {
    MemCopy(run->h, state, sizeof run->h);
    run->length = length;
}

void Sha1Feed(Sha1Run* run, const unsigned char* data, uint32_t count) {
    while (count != 0) {
        uint32_t used = run->length % SHA1_BLOCK_SIZE, taken;
        if (used == 0 && count >= SHA1_BLOCK_SIZE) {
            // Whole blocks straight from the caller's run.
            taken = count & ~(uint32_t)(SHA1_BLOCK_SIZE - 1);
            Sha1Blocks(run->h, data, taken / SHA1_BLOCK_SIZE);
        } else {
            taken = SHA1_BLOCK_SIZE - used < count ? SHA1_BLOCK_SIZE - used : count;
            MemCopy(run->block + used, data, taken);
            if (used + taken == SHA1_BLOCK_SIZE) Sha1Blocks(run->h, run->block, 1);
        }
        run->length += taken;
        data += taken;
        count -= taken;
    }
}

void Sha1Finish(Sha1Run* run, unsigned char* digest) {
    unsigned char pad[SHA1_BLOCK_SIZE + 8];
    MemFill(pad, 0, sizeof pad);
    pad[0] = 0x80;
    // 1 to 64 bytes of padding, up to 8 bytes short of a block's end.
    uint32_t padLength = (SHA1_BLOCK_SIZE + 55 - run->length % SHA1_BLOCK_SIZE) % SHA1_BLOCK_SIZE + 1;
    // The length in bits, big-endian, as 64 bits: a run is under 4 GiB.
    WriteBe32(pad + padLength, run->length >> 29);
    WriteBe32(pad + padLength + 4, run->length << 3);
    Sha1Feed(run, pad, padLength + 8);
    for (int i = 0; i < 5; ++i) WriteBe32(digest + 4 * i, run->h[i]);
}

void HmacStart(HmacSha1* mac, const unsigned char* key, uint32_t keyLength) {
    unsigned char block[SHA1_BLOCK_SIZE];
    MemFill(block, 0, sizeof block);
    if (keyLength > SHA1_BLOCK_SIZE) {
        // A key longer than a block is replaced by its digest.
        StartRun(&mac->run, SHA1_START, 0);
        Sha1Feed(&mac->run, key, keyLength);
        Sha1Finish(&mac->run, block);
    } else {
        MemCopy(block, key, keyLength);
    }
    for (int pad = 0; pad < 2; ++pad) {
        uint32_t* state = pad ? mac->outer : mac->inner;
        for (int i = 0; i < SHA1_BLOCK_SIZE; ++i) block[i] ^= pad ? 0x36 ^ 0x5C : 0x36;
        MemCopy(state, SHA1_START, sizeof SHA1_START);
        Sha1Blocks(state, block, 1);
    }
    HmacRestart(mac);
}

void HmacRestart(HmacSha1* mac) { StartRun(&mac->run, mac->inner, SHA1_BLOCK_SIZE); }

// The hash of a 20-byte digest after a key block (from that block's state
// `start`): 84 bytes in all, so the digest and its padding fill one block.
// The outer hash of every HMAC is this, and so is each further PBKDF2 round.
static void HashDigestAfterKey(const uint32_t* start, unsigned char* digest) {
    unsigned char block[SHA1_BLOCK_SIZE];
    MemFill(block, 0, sizeof block);
    MemCopy(block, digest, SHA1_DIGEST_SIZE);
    block[SHA1_DIGEST_SIZE] = 0x80;
    block[SHA1_BLOCK_SIZE - 2] = (SHA1_BLOCK_SIZE + SHA1_DIGEST_SIZE) * 8 >> 8;
    block[SHA1_BLOCK_SIZE - 1] = (unsigned char)((SHA1_BLOCK_SIZE + SHA1_DIGEST_SIZE) * 8);
    uint32_t h[5];
    MemCopy(h, start, sizeof h);
    Sha1Blocks(h, block, 1);
    for (int i = 0; i < 5; ++i) WriteBe32(digest + 4 * i, h[i]);
}

void HmacFinish(HmacSha1* mac, unsigned char* digest) {
    Sha1Finish(&mac->run, digest);
    HashDigestAfterKey(mac->outer, digest);
}

// The rounds after the first, one output block after another (only the
// `lanes` needed), where neither the SHA instructions nor vector registers
// serve: each round hashes the last U after the inner key block, then after
// the outer one.
static void Pbkdf2RoundsInTurn(const uint32_t* inner, const uint32_t* outer, unsigned char (*u)[SHA1_DIGEST_SIZE],
                               uint32_t rounds, uint32_t lanes) {
    for (uint32_t lane = 0; lane < lanes && lane < PBKDF2_LANES; ++lane) {
        unsigned char digest[SHA1_DIGEST_SIZE];
        MemCopy(digest, u[lane], SHA1_DIGEST_SIZE);
        for (uint32_t round = 0; round < rounds; ++round) {
            HashDigestAfterKey(inner, digest);
            HashDigestAfterKey(outer, digest);
            for (int i = 0; i < SHA1_DIGEST_SIZE; ++i) u[lane][i] ^= digest[i];
        }
    }
}

// The output blocks are independent: four at a time go side by side, which
// is how the processor keeps busy while each stream waits on its last round.
// AES-256 needs 66 bytes, four blocks; the shorter keys need fewer, and side
// by side the spare streams cost little beside the ones needed (one after
// another, only those needed are computed).
void Pbkdf2Sha1(const unsigned char* password, uint32_t passwordLength, const unsigned char* salt,
                uint32_t saltLength, uint32_t iterations, unsigned char* out, uint32_t length) {
    HmacSha1 mac;
    HmacStart(&mac, password, passwordLength);
    for (uint32_t first = 1; length != 0; first += PBKDF2_LANES) {
        // Each stream's first U, the HMAC of the salt and the block number;
        // then the sum of all its Us, the streams' output one after another.
        unsigned char u[PBKDF2_LANES][SHA1_DIGEST_SIZE];
        for (int lane = 0; lane < PBKDF2_LANES; ++lane) {
            WriteBe32(u[lane], first + lane);
            HmacRestart(&mac);
            Sha1Feed(&mac.run, salt, saltLength);
            Sha1Feed(&mac.run, u[lane], 4);
            HmacFinish(&mac, u[lane]);
        }
        uint32_t rounds = iterations - 1;
        if (sha1ByInstructions) {
            Pbkdf2RoundsByInstructions(mac.inner, mac.outer, u, rounds);
        } else if (sha1ByVectors) {
            Pbkdf2RoundsByVectors(mac.inner, mac.outer, u, rounds);
        } else {
            Pbkdf2RoundsInTurn(mac.inner, mac.outer, u, rounds, (length + SHA1_DIGEST_SIZE - 1) / SHA1_DIGEST_SIZE);
        }
        uint32_t take = length < (uint32_t)sizeof u ? length : (uint32_t)sizeof u;
        MemCopy(out, u, take);
        out += take;
        length -= take;
    }
}
