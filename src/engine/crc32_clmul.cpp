// The CRC-32 by carry-less multiplication, where the processor has it: the
// span is folded 64 bytes at a time in four 128-bit lanes, the lanes into one,
// and that one reduced to the 32-bit register. The constants are powers of x
// modulo the polynomial, in the reflected bit order of ZIP's CRC:
//   k1 = x^(4*128+32), k2 = x^(4*128-32)   folding 64 bytes ahead
//   k3 = x^(128+32),   k4 = x^(128-32)     folding 16 bytes ahead
//   k5 = x^64                              128 bits down to 64
//   p  = the polynomial, mu = x^64 / p     Barrett's reduction to 32 bits
// each reduced modulo the polynomial and bit-reflected.
#include "engine/ciphers/aes_crypto.h"
#include "engine/crc32_internal.h"

bool crcByMultiplication;

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <emmintrin.h>
#include <wmmintrin.h>

#include "platform.h"

// SSE registers are usable only where the system saves them on a task
// switch: every 64-bit Windows; Windows 98 and NT 5 on.
static bool SystemKeepsVectorRegisters() {
#if defined(__i386__)
    DWORD version = GetVersion();
    unsigned major = version & 0xFF, minor = (version >> 8) & 0xFF;
    bool nt = (version & 0x80000000u) == 0;
    return nt ? major >= 5 : (major > 4 || (major == 4 && minor >= 10));
#else
    return true;
#endif
}

void ChooseProcessorMethods() {
    unsigned a, b, c, d;
    bool vectors = __get_cpuid(1, &a, &b, &c, &d) && (d & bit_SSE2) && SystemKeepsVectorRegisters();
    crcByMultiplication = vectors && (c & bit_PCLMUL);
    aesByInstructions = vectors && (c & bit_AES);
    // The product (32-bit) keeps its plain SHA-1 one stream at a time.
    sha1ByVectors = vectors && sizeof(void*) == 8;
    bool ssse3 = vectors && (c & bit_SSSE3);
    sha1ByInstructions = ssse3 && __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA);
}

#if defined(__i386__)
// 32-bit Windows keeps the stack aligned to 4 bytes only.
#define CLMUL_FUNCTION __attribute__((target("pclmul,sse2"), force_align_arg_pointer))
#else
#define CLMUL_FUNCTION __attribute__((target("pclmul,sse2")))
#endif

static const uint32_t K1K2[4] = {0x54442bd4, 0x1, 0xc6e41596, 0x1};
static const uint32_t K3K4[4] = {0x751997d0, 0x1, 0xccaa009e, 0x0};
static const uint32_t K5[4] = {0x63cd6124, 0x1, 0x0, 0x0};
static const uint32_t POLY_MU[4] = {0xdb710641, 0x1, 0xf7011641, 0x1};

static inline CLMUL_FUNCTION __m128i Load(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

static inline CLMUL_FUNCTION __m128i Constants(const uint32_t* k) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(k));
}

// x carried 128 bits further (multiplied by k's two halves), with next added.
static inline CLMUL_FUNCTION __m128i Fold(__m128i x, __m128i k, __m128i next) {
    __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
    __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

CLMUL_FUNCTION uint32_t FoldCrcByMultiplication(uint32_t crc, const unsigned char* data, uint32_t length) {
    __m128i x1 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128((int)crc));
    __m128i x2 = Load(data + 16), x3 = Load(data + 32), x4 = Load(data + 48);
    data += 64;
    length -= 64;
    __m128i k = Constants(K1K2);
    for (; length >= 64; length -= 64, data += 64) {
        x1 = Fold(x1, k, Load(data));
        x2 = Fold(x2, k, Load(data + 16));
        x3 = Fold(x3, k, Load(data + 32));
        x4 = Fold(x4, k, Load(data + 48));
    }
    k = Constants(K3K4);
    x1 = Fold(x1, k, x2);
    x1 = Fold(x1, k, x3);
    x1 = Fold(x1, k, x4);
    for (; length >= 16; length -= 16, data += 16) x1 = Fold(x1, k, Load(data));

    // 128 bits to 64, then to 32 by Barrett's reduction.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k, 0x10));
    x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, low32), Constants(K5), 0x00));
    __m128i poly = Constants(POLY_MU);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    x = _mm_xor_si128(x, t);
    return (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(x, 4));
}

#else

void ChooseProcessorMethods() {
    crcByMultiplication = false;
    aesByInstructions = false;
    sha1ByInstructions = false;
    sha1ByVectors = false;
}

uint32_t FoldCrcByMultiplication(uint32_t crc, const unsigned char*, uint32_t) { return crc; }

#endif
