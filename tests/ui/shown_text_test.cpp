// Arithmetic of the meter and the bounded texts shown for file names.
#include <gtest/gtest.h>
#include <string>
#include "ui/dest_folder.h"
#include "ui/meter.h"
#include "ui/shown_names.h"

namespace {

// The split is width * position / range, truncated: 200 * 1 / 3 = 66.
TEST(MeterArithmetic, SplitAndPercentage) {
    EXPECT_EQ(100, MeterSplit(200, 50, 100));
    EXPECT_EQ(0, MeterSplit(200, 0, 100));
    EXPECT_EQ(200, MeterSplit(200, 100, 100));
    EXPECT_EQ(400, MeterSplit(200, 200, 100));  // beyond the range: all filled
    EXPECT_EQ(66, MeterSplit(200, 1, 3));       // truncating

    // 65536000 of 131072000 is 50; full 32-bit values still give 100 because multiplying by 100
    // does not overflow, and a zero total gives 0.
    EXPECT_EQ(50, ProgressPercent(65536000, 131072000));
    EXPECT_EQ(100, ProgressPercent(0xFFFFFFFFu, 0xFFFFFFFFu));  // no overflow
    EXPECT_EQ(33, ProgressPercent(0x55555555u, 0xFFFFFFFFu));
    EXPECT_EQ(0, ProgressPercent(12345, 0));  // nothing to divide by
    // Totals above 32 bits work: 2 of 5 GiB is 40, and one byte short of 5 GiB truncates to 99.
    EXPECT_EQ(40, ProgressPercent(2ull << 30, 5ull << 30));  // totals of 4 GiB and more
    EXPECT_EQ(99, ProgressPercent((5ull << 30) - 1, 5ull << 30));
}

// One final backslash is dropped only when the text is longer than two characters and neither a
// colon nor another backslash stands before it; forward slashes stay.
TEST(TempFolderTrim, DropsOnlyAFolderFinalBackslash) {
    const struct {
        const char* value;
        const char* expected;
    } cases[] = {
        {"C:\\Temp\\", "C:\\Temp"},
        {"C:\\", "C:\\"},                  // a colon stands before it
        {"a\\", "a\\"},                    // two characters
        {"\\\\server\\share\\", "\\\\server\\share"},
        {"C:\\Temp\\\\", "C:\\Temp\\\\"},  // a backslash stands before it
        {"C:\\Temp", "C:\\Temp"},
        {"C:\\Temp/", "C:\\Temp/"},
        {"", ""},
    };
    for (const auto& c : cases) {
        char folder[64];
        // std::string::copy writes no terminator, so one is placed after the copied characters.
        std::string(c.value).copy(folder, sizeof folder);
        folder[std::string(c.value).size()] = 0;
        TrimFinalBackslash(folder);
        EXPECT_STREQ(c.expected, folder) << c.value;
    }
}

TEST(ShownNames, FileNamePartAfterLastSeparator) {
    EXPECT_STREQ("setup.exe", FileNamePart("C:\\dl/sub\\setup.exe"));
    EXPECT_STREQ("setup.exe", FileNamePart("C:\\dl\\sub/setup.exe"));
    EXPECT_STREQ("setup.exe", FileNamePart("setup.exe"));
    // A name that ends in a separator has an empty file-name part.
    EXPECT_STREQ("", FileNamePart("C:\\dl\\"));
}

TEST(ShownNames, LongNameIsShortenedInsideTheBuffer) {
    // Eight guard bytes past METER_TEXT_SIZE, all '#', show that the formatter writes nothing
    // beyond the size it was given.
    char text[METER_TEXT_SIZE + 8];
    for (char& c : text) c = '#';
    std::string name(200, 'n');
    FormatWithName(text, METER_TEXT_SIZE, "Unzipping %s", name.c_str());
    std::string shown(text);
    EXPECT_EQ(METER_TEXT_SIZE - 1, static_cast<int>(shown.size()));
    EXPECT_EQ("Unzipping nnn", shown.substr(0, 13));
    EXPECT_EQ("n...", shown.substr(shown.size() - 4));
    for (int i = METER_TEXT_SIZE; i < METER_TEXT_SIZE + 8; ++i) EXPECT_EQ('#', text[i]);

    // 89 characters of name still fit whole.
    std::string fits(89, 'f');
    // With the ten-character prefix, the 89 characters make 99 in all and are not shortened.
    FormatWithName(text, METER_TEXT_SIZE, "Unzipping %s", fits.c_str());
    EXPECT_EQ("Unzipping " + fits, std::string(text));
}

}  // namespace
