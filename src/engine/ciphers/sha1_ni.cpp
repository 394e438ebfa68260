// SHA-1 blocks by the SHA instructions, where the processor has them (chosen
// with the CRC's and AES's own, crc32_clmul.cpp): key derivation costs 8,000
// blocks per entry, which decides the time of an archive of small files.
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

SHA_FUNCTION void Sha1BlocksByInstructions(uint32_t* h, const unsigned char* data, uint32_t blocks) {
    // The state as the instructions hold it: a, b, c, d from the top lane
    // down, and e in the top lane of its own register.
    const __m128i byteOrder = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)h), 0x1B);
    __m128i e = _mm_set_epi32((int)h[4], 0, 0, 0);
    for (; blocks != 0; --blocks, data += SHA1_BLOCK_SIZE) {
        __m128i abcdStart = abcd, eStart = e, w[4];
        for (unsigned group = 0; group < 20; ++group) {
            __m128i& words = w[group & 3];
            if (group < 4) {
                words = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 16 * group)), byteOrder);
            } else {
                __m128i mixed = _mm_xor_si128(_mm_sha1msg1_epu32(words, w[(group + 1) & 3]), w[(group + 2) & 3]);
                words = _mm_sha1msg2_epu32(mixed, w[(group + 3) & 3]);
            }
            e = group == 0 ? _mm_add_epi32(e, words) : _mm_sha1nexte_epu32(e, words);
            __m128i before = abcd;
            abcd = FourRounds(abcd, e, group / 5);
            e = before;
        }
        e = _mm_sha1nexte_epu32(e, eStart);
        abcd = _mm_add_epi32(abcd, abcdStart);
    }
    _mm_storeu_si128((__m128i*)h, _mm_shuffle_epi32(abcd, 0x1B));
    h[4] = (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(e, 12));
}

#else

void Sha1BlocksByInstructions(uint32_t*, const unsigned char*, uint32_t) {}

#endif
