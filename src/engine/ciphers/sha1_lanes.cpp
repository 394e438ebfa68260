// PBKDF2's rounds in vector registers: one SHA-1 stream per 32-bit lane, so
// that every instruction carries the same step of four output blocks. Plain
// code over the compiler's vector type (SSE2 on x86-64), for processors
// without the SHA instructions.
#include "engine/ciphers/aes_crypto.h"

bool sha1ByVectors;

#if defined(__i386__)

// Never chosen in the product (ChooseProcessorMethods), whose plain code
// goes one stream at a time: these lanes would take 900 of its bytes.
void Pbkdf2RoundsByVectors(const uint32_t*, const uint32_t*, unsigned char (*)[SHA1_DIGEST_SIZE], uint32_t) {}

#else

typedef uint32_t Lanes __attribute__((vector_size(16)));
static_assert(PBKDF2_LANES == 4, "one stream per lane of a 128-bit register");

static inline Lanes Splat(uint32_t x) { return Lanes{x, x, x, x}; }
static inline Lanes Rotl(Lanes x, int n) { return x << n | x >> (32 - n); }

// Each stream's last digest (`words`, five lanes' worth) hashed after a key
// block from `start`: the block is the digest, its padding and the length of
// 84 bytes, as in every PBKDF2 round.
static void HashDigestsAfterKey(const uint32_t* start, Lanes* words) {
    Lanes w[16];
    for (int i = 0; i < 16; ++i) w[i] = i < 5 ? words[i] : Splat(i == 5 ? 0x80000000u : i == 15 ? (64 + 20) * 8 : 0);
    Lanes h[5];
    for (int i = 0; i < 5; ++i) h[i] = Splat(start[i]);
    Lanes a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    UNROLLED(80)
    for (int i = 0; i < 80; ++i) {
        Lanes& x = w[i & 15];
        if (i >= 16) x = Rotl(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ x, 1);
        unsigned stage = i / 20;
        Lanes f;
        if (stage == 0) {
            f = d ^ (b & (c ^ d));
        } else if (stage == 2) {
            f = (b & c) | (d & (b | c));
        } else {
            f = b ^ c ^ d;
        }
        Lanes t = Rotl(a, 5) + f + e + Splat(SHA1_ROUND_CONSTANT[stage]) + x;
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = t;
    }
    words[0] = h[0] + a;
    words[1] = h[1] + b;
    words[2] = h[2] + c;
    words[3] = h[3] + d;
    words[4] = h[4] + e;
}

static uint32_t ReadBe32(const unsigned char* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

void Pbkdf2RoundsByVectors(const uint32_t* inner, const uint32_t* outer,
                                          unsigned char (*u)[SHA1_DIGEST_SIZE], uint32_t rounds) {
    Lanes words[5], sum[5];
    for (int i = 0; i < 5; ++i) {
        const unsigned char* at = u[0] + 4 * i;
        sum[i] = words[i] = Lanes{ReadBe32(at), ReadBe32(at + SHA1_DIGEST_SIZE), ReadBe32(at + 2 * SHA1_DIGEST_SIZE),
                                  ReadBe32(at + 3 * SHA1_DIGEST_SIZE)};
    }
    for (; rounds != 0; --rounds) {
        HashDigestsAfterKey(inner, words);
        HashDigestsAfterKey(outer, words);
        for (int i = 0; i < 5; ++i) sum[i] ^= words[i];
    }
    for (int lane = 0; lane < PBKDF2_LANES; ++lane) {
        for (int i = 0; i < SHA1_DIGEST_SIZE; ++i) u[lane][i] = (unsigned char)(sum[i / 4][lane] >> (24 - 8 * (i % 4)));
    }
}

#endif
