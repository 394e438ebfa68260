// SHA-1 blocks by the SHA instructions, where the processor has them (chosen
// with the CRC's and AES's own, crc32_clmul.cpp): key derivation costs 8,000
// blocks per entry, which decides the time of an archive of small files; its
// four streams go side by side.
#include "engine/ciphers/aes_crypto.h"

bool sha1ByInstructions;

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#if defined(__i386__)
// 32-bit Windows keeps the stack aligned to 4 bytes only.
#define SHA_FUNCTION __attribute__((target("sha,ssse3"), force_align_arg_pointer))
#else
#define SHA_FUNCTION __attribute__((target("sha,ssse3")))
#endif

// Four rounds with the round function of their fifth of the block.
static inline SHA_FUNCTION __m128i FourRounds(__m128i abcd, __m128i e, unsigned fifth) {
    switch (fifth) {
    case 0:
        return _mm_sha1rnds4_epu32(abcd, e, 0);
    case 1:
        return _mm_sha1rnds4_epu32(abcd, e, 1);
    case 2:
        return _mm_sha1rnds4_epu32(abcd, e, 2);
    default:
        return _mm_sha1rnds4_epu32(abcd, e, 3);
    }
}

// 16 bytes turned around: big-endian words, the first in the top lane.
static inline SHA_FUNCTION __m128i ByteOrder(__m128i x) {
    return _mm_shuffle_epi8(x, _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL));
}

static inline SHA_FUNCTION __m128i LoadBigEndian(const unsigned char* p) {
    return ByteOrder(_mm_loadu_si128((const __m128i*)p));
}

// One block for each of `lanes` streams side by side, so that one stream's
// rounds fill the time another waits for its last. Each stream's state is
// as the instructions hold it (a, b, c, d from the top lane down, and e in
// the top lane of its own register); its block's words come in `w`, in
// groups of four, and are used up.
static INLINED_FOR_SPEED SHA_FUNCTION void CompressLanes(__m128i* abcd, __m128i* e, __m128i (*w)[4], int lanes) {
    __m128i x[PBKDF2_LANES], y[PBKDF2_LANES];
    for (int lane = 0; lane < lanes; ++lane) {
        x[lane] = abcd[lane];
        y[lane] = e[lane];
    }
    UNROLLED(20)
    for (unsigned group = 0; group < 20; ++group) {
        UNROLLED(4)
        for (int lane = 0; lane < lanes; ++lane) {
            __m128i* v = w[lane];
            __m128i& words = v[group & 3];
            if (group >= 4) {
                __m128i mixed = _mm_xor_si128(_mm_sha1msg1_epu32(words, v[(group + 1) & 3]), v[(group + 2) & 3]);
                words = _mm_sha1msg2_epu32(mixed, v[(group + 3) & 3]);
            }
            __m128i rounds = group == 0 ? _mm_add_epi32(y[lane], words) : _mm_sha1nexte_epu32(y[lane], words);
            y[lane] = x[lane];
            x[lane] = FourRounds(x[lane], rounds, group / 5);
        }
    }
    for (int lane = 0; lane < lanes; ++lane) {
        e[lane] = _mm_sha1nexte_epu32(y[lane], e[lane]);
        abcd[lane] = _mm_add_epi32(x[lane], abcd[lane]);
    }
}

SHA_FUNCTION void Sha1BlocksByInstructions(uint32_t* h, const unsigned char* data, uint32_t blocks) {
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)h), 0x1B);
    __m128i e = _mm_set_epi32((int)h[4], 0, 0, 0);
    for (; blocks != 0; --blocks, data += SHA1_BLOCK_SIZE) {
        __m128i w[1][4];
        for (int group = 0; group < 4; ++group) w[0][group] = LoadBigEndian(data + 16 * group);
        CompressLanes(&abcd, &e, w, 1);
    }
    _mm_storeu_si128((__m128i*)h, _mm_shuffle_epi32(abcd, 0x1B));
    h[4] = (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(e, 12));
}

// PBKDF2's rounds, four streams side by side. Each round hashes the last
// digest after the inner key block, then after the outer one. As the
// instructions hold it, the digest is already its block's first eight words
// but for the padding's top bit; zeros and the length of 84 bytes follow.
SHA_FUNCTION void Pbkdf2RoundsByInstructions(const uint32_t* inner, const uint32_t* outer,
                                             unsigned char (*u)[SHA1_DIGEST_SIZE], uint32_t rounds) {
    __m128i abcd[PBKDF2_LANES], e[PBKDF2_LANES], abcdSum[PBKDF2_LANES], eSum[PBKDF2_LANES];
    for (int lane = 0; lane < PBKDF2_LANES; ++lane) {
        abcdSum[lane] = abcd[lane] = LoadBigEndian(u[lane]);
        // The last word comes out in the bottom lane.
        eSum[lane] = e[lane] = _mm_slli_si128(LoadBigEndian(u[lane] + 4), 12);
    }
    for (; rounds != 0; --rounds) {
        for (int half = 0; half < 2; ++half) {
            const uint32_t* start = half ? outer : inner;
            __m128i w[PBKDF2_LANES][4];
            for (int lane = 0; lane < PBKDF2_LANES; ++lane) {
                w[lane][0] = abcd[lane];
                w[lane][1] = _mm_or_si128(e[lane], _mm_set_epi32(0, (int)0x80000000u, 0, 0));
                w[lane][2] = _mm_setzero_si128();
                w[lane][3] = _mm_set_epi32(0, 0, 0, (64 + 20) * 8);
                abcd[lane] = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)start), 0x1B);
                e[lane] = _mm_set_epi32((int)start[4], 0, 0, 0);
            }
            CompressLanes(abcd, e, w, PBKDF2_LANES);
        }
        for (int lane = 0; lane < PBKDF2_LANES; ++lane) {
            abcdSum[lane] = _mm_xor_si128(abcdSum[lane], abcd[lane]);
            eSum[lane] = _mm_xor_si128(eSum[lane], e[lane]);
        }
    }
    for (int lane = 0; lane < PBKDF2_LANES; ++lane) {
        // e's bytes first, so that a, b, c, d overwrite the 12 bytes before.
        _mm_storeu_si128((__m128i*)(u[lane] + 4), ByteOrder(_mm_srli_si128(eSum[lane], 12)));
        _mm_storeu_si128((__m128i*)u[lane], ByteOrder(abcdSum[lane]));
    }
}

#else

void Sha1BlocksByInstructions(uint32_t*, const unsigned char*, uint32_t) {}
void Pbkdf2RoundsByInstructions(const uint32_t*, const uint32_t*, unsigned char (*)[SHA1_DIGEST_SIZE], uint32_t) {}

#endif
