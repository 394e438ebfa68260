// The 64-bit division the i686 stub links instead of the compiler library's,
// checked against the host's own division. Renamed here so that the host
// keeps its own routines.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#define __udivdi3 ShimUnsignedDivide
#define __divdi3 ShimSignedDivide
#include "platform/win32/crt_division.cpp"
#undef __udivdi3
#undef __divdi3

TEST(CrtDivisionTest, MatchesTheHostsDivision) {
    const uint64_t edges[] = {0, 1, 2, 3, 7, 100, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x100000000,
                              0x140000000, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000, 0xFFFFFFFFFFFFFFFF};
    for (uint64_t dividend : edges) {
        for (uint64_t divisor : edges) {
            if (divisor == 0) continue;
            EXPECT_EQ(ShimUnsignedDivide(dividend, divisor), dividend / divisor) << dividend << " / " << divisor;
            int64_t a = static_cast<int64_t>(dividend), b = static_cast<int64_t>(divisor);
            if (a == INT64_MIN && b == -1) continue;
            EXPECT_EQ(ShimSignedDivide(a, b), a / b) << a << " / " << b;
        }
    }
    std::mt19937_64 random(7);
    for (int i = 0; i < 10000; ++i) {
        uint64_t dividend = random() >> (random() % 64), divisor = random() >> (random() % 64);
        if (divisor == 0) continue;
        ASSERT_EQ(ShimUnsignedDivide(dividend, divisor), dividend / divisor);
        int64_t a = static_cast<int64_t>(dividend), b = -static_cast<int64_t>(divisor >> 1) - 1;
        ASSERT_EQ(ShimSignedDivide(a, b), a / b);
    }
}
