// The CRC-32 against zlib's on every length and alignment that the word-wide
// folding and the carry-less multiplication treat differently, each way.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "engine/crc32_internal.h"
#include "engine/unzip_state.h"

namespace {

// Seeds the running CRC with all ones and inverts the result, the same conditioning zlib's crc32
// applies when started from 0, so both values compare directly.
uint32_t OurCrc(const unsigned char* data, uint32_t length) {
    unzipState.crc = 0xFFFFFFFFu;
    UpdateCrc(data, length);
    return ~unzipState.crc;
}

std::vector<unsigned char> Noise(size_t size) {
    // A fixed seed gives the same bytes on every run, so a failing offset and length can be
    // reproduced.
    std::mt19937 rng(3);
    std::vector<unsigned char> b(size);
    for (auto& x : b) x = (unsigned char)rng();
    return b;
}

TEST(Crc32, TableIsZlibs) {
    BuildCrcTable();
    const z_crc_t* zlibTable = get_crc_table();
    for (int n = 0; n < 256; ++n) ASSERT_EQ(unzipState.crcTable[n], zlibTable[n]) << n;
}

// The ways this processor has: table words always, multiplication where it
// can. Each test runs once per way; the choice is put back afterwards.
class Crc32Way : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        BuildCrcTable();
        // The flag still holds the choice made before this test, so false here means the processor
        // lacks this way; it has to be read before the next line overwrites it.
        if (GetParam() && !crcByMultiplication) GTEST_SKIP() << "no carry-less multiplication here";
        crcByMultiplication = GetParam();
    }
    void TearDown() override { ChooseProcessorMethods(); }
};

INSTANTIATE_TEST_SUITE_P(Ways, Crc32Way, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Multiplication" : "TableWords";
                         });

TEST_P(Crc32Way, MatchesZlibAtEveryLengthAndAlignment) {
    std::vector<unsigned char> data = Noise(200000);
    std::vector<uint32_t> lengths;
    for (uint32_t n = 0; n <= 300; ++n) lengths.push_back(n);
    // Lengths on each side of 512 and 2048, plus large spans; 199000 at offset 15 still ends
    // inside the 200000 bytes.
    for (uint32_t n : {511u, 512u, 513u, 1000u, 2047u, 2048u, 2049u, 65536u, 199000u}) lengths.push_back(n);
    // Sixteen start offsets reach every misalignment of a 16-byte block.
    for (uint32_t offset = 0; offset < 16; ++offset) {
        for (uint32_t length : lengths) {
            ASSERT_EQ(OurCrc(data.data() + offset, length), crc32(0, data.data() + offset, length))
                << "offset " << offset << " length " << length;
        }
    }
}

TEST_P(Crc32Way, SpansFoldInAnyPieces) {
    std::vector<unsigned char> data = Noise(100000);
    std::mt19937 rng(4);
    unzipState.crc = 0xFFFFFFFFu;
    size_t at = 0;
    while (at < data.size()) {
        // Pieces run from 0 to 2999 bytes, clipped to what is left, so empty pieces occur too.
        uint32_t piece = (uint32_t)std::min<size_t>(rng() % 3000, data.size() - at);
        uint32_t before = unzipState.crc;
        UpdateCrc(data.data() + at, piece);
        if (piece == 0) {
            ASSERT_EQ(unzipState.crc, before);
        }
        at += piece;
    }
    // Only a matching whole-buffer CRC shows that the pieces chained as one run.
    EXPECT_EQ(~unzipState.crc, crc32(0, data.data(), (uInt)data.size()));
}

}  // namespace
