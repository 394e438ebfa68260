// 64-bit division, which 32-bit code compiles into calls to the compiler's
// helper routines. The stub divides 64-bit values only for its meter, at most
// a few times a second, so a plain shift-and-subtract loop serves; the
// library's versions would also bring their unwind tables, a section of their
// own in the image.
#include <stdint.h>

extern "C" uint64_t __udivdi3(uint64_t dividend, uint64_t divisor) {
    uint64_t quotient = 0;
    uint64_t remainder = 0;
    for (int bit = 63; bit >= 0; --bit) {
        remainder = remainder << 1 | (dividend >> bit & 1);
        if (remainder >= divisor) {
            remainder -= divisor;
            quotient |= uint64_t{1} << bit;
        }
    }
    return quotient;
}

extern "C" int64_t __divdi3(int64_t dividend, int64_t divisor) {
    uint64_t magnitude = __udivdi3(dividend < 0 ? 0 - static_cast<uint64_t>(dividend) : static_cast<uint64_t>(dividend),
                                   divisor < 0 ? 0 - static_cast<uint64_t>(divisor) : static_cast<uint64_t>(divisor));
    return (dividend < 0) != (divisor < 0) ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}
