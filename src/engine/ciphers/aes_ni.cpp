// Counter mode by the AES instructions, where the processor has them (chosen
// with the CRC's carry-less multiplication, crc32_clmul.cpp).
#include "engine/ciphers/aes_crypto.h"
#include "engine/unzip_state.h"

bool aesByInstructions;

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#include <wmmintrin.h>

#if defined(__i386__)
// 32-bit Windows keeps the stack aligned to 4 bytes only.
#define AES_FUNCTION __attribute__((target("aes,sse2"), force_align_arg_pointer))
#else
#define AES_FUNCTION __attribute__((target("aes,sse2")))
#endif

AES_FUNCTION void AesCtrBlocksByInstructions(unsigned char* data, uint32_t blocks) {
    AesEntryState& aes = unzipState.aes;
    const __m128i* key = (const __m128i*)aes.roundKeys;
    for (; blocks != 0; --blocks, data += AES_BLOCK_SIZE) {
        __m128i block = _mm_xor_si128(_mm_cvtsi32_si128((int)++aes.counter), _mm_loadu_si128(key));
        unsigned round = 1;
        for (; round < aes.rounds; ++round) block = _mm_aesenc_si128(block, _mm_loadu_si128(key + round));
        block = _mm_aesenclast_si128(block, _mm_loadu_si128(key + round));
        __m128i* at = (__m128i*)data;
        _mm_storeu_si128(at, _mm_xor_si128(_mm_loadu_si128(at), block));
    }
}

#else

void AesCtrBlocksByInstructions(unsigned char*, uint32_t) {}

#endif
