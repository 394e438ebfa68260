// Text calls of the native layer where Windows has its own rules: wsprintfA's
// formats and 1024-byte cap, CharNextA under double-byte code pages, OEM text.
#include <gtest/gtest.h>
#include <string>
#include "native_control.h"

namespace {

// Formatted pairs the text with wvsprintfA's return value so that each case checks both the output
// and the count the call reports.
struct Formatted {
    std::string text;
    int result;
};

Formatted Format(const char* format, ...) {
    // 1100 bytes leaves room past the 1024-byte cap, so none of these cases can run past the
    // buffer.
    char buffer[1100];
    va_list args;
    va_start(args, format);
    // wvsprintfA takes a va_list, which lets Format pass its own variable arguments on.
    int n = wvsprintfA(buffer, format, args);
    va_end(args);
    return Formatted{buffer, n};
}

TEST(NativeText, WsprintfFormatsWhatTheStubUses) {
    struct Case {
        Formatted got;
        const char* want;
    } cases[] = {
        {Format("%s and %s", "one", "two"), "one and two"},
        {Format("%d file(s)", 12), "12 file(s)"},
        {Format("%d", -5), "-5"},
        {Format("%u", 4000000000u), "4000000000"},
        {Format("%ld|%lu", (LONG)-7, (DWORD)7), "-7|7"},
        {Format("%x|%X|%lx", 255u, 255u, (DWORD)0xBEEF), "ff|FF|beef"},
        {Format("%08lx", (DWORD)0x1234), "00001234"},
        {Format("%5d|%-5d|%05d", 42, 42, 42), "   42|42   |00042"},
        {Format("%c%c", 'o', 'k'), "ok"},
        {Format("100%%"), "100%"},
        {Format("%.3s", "abcdef"), "abc"},
        {Format("%s", (const char*)nullptr), "(null)"},
        {Format("%#x", 26u), "0x1a"},
        {Format("%hu|%hd", 70000u, 65535), "4464|-1"},
    };
    // Every Format call has already run while the cases array was being built, so this loop only
    // compares results.
    for (const Case& c : cases) {
        EXPECT_EQ(c.want, c.got.text);
        // For each uncapped case the returned count equals the text's length, with the terminator
        // not counted.
        EXPECT_EQ((int)strlen(c.want), c.got.result) << c.want;
    }
}

TEST(NativeText, WsprintfStopsAt1024Bytes) {
    std::string longText(2000, 'x');
    char buffer[2100];
    // The '#' fill shows where writing stopped: byte 1024 must still hold it afterwards.
    memset(buffer, '#', sizeof buffer);
    int n = wsprintfA(buffer, "%s", longText.c_str());
    // At the cap the reported count (1024) is one more than the length kept (1023 characters plus
    // a terminator), unlike the uncapped cases, where the two match.
    EXPECT_EQ(1024, n);
    EXPECT_EQ(1023u, strlen(buffer));
    EXPECT_EQ('#', buffer[1024]);
}

TEST(NativeText, CharNextStepsOverLeadBytesOfTheAnsiCodePage) {
    NativeReset();
    // Offsets: 0 'a', 1-2 the pair, 3 'b', 4 the lone 0x81, 5 the terminator.
    const char text[] = "a\x83\x5C" "b\x81";  // 0x83 0x5C is one character in 932
    NativeSetCodePage(932);
    const char* p = text;
    p = CharNextA(p);
    EXPECT_EQ(text + 1, p);
    p = CharNextA(p);
    EXPECT_EQ(text + 3, p);
    p = CharNextA(p);
    EXPECT_EQ(text + 4, p);
    p = CharNextA(p);  // a lead byte before the terminator stands alone
    EXPECT_EQ(text + 5, p);
    // At the terminator CharNextA does not move.
    EXPECT_EQ(text + 5, CharNextA(p));

    NativeSetCodePage(1252);
    // Code page 1252 has no lead bytes, so the step from offset 1 is a single byte.
    EXPECT_EQ(text + 2, CharNextA(text + 1));
    NativeSetCodePage(936);
    // Under 936 the step from offset 1 is two bytes, as under 932.
    EXPECT_EQ(text + 3, CharNextA(text + 1));
    // The code page is reset again so that 932 or 936 does not carry over into later tests.
    NativeReset();
}

TEST(NativeText, OemTextBecomesAnsi) {
    const char oem[] = "\x80\x81\x82\xE1\x9C\xC4\xB3";
    char ansi[sizeof oem];
    // The length passed is sizeof oem, so the terminator is converted as well and ansi can be read
    // as a C string.
    ASSERT_TRUE(OemToCharBuffA(oem, ansi, sizeof oem));
    EXPECT_EQ(std::string("\xC7\xFC\xE9\xDF\xA3-|"), std::string(ansi));
}

TEST(NativeText, LstrFamilyKeepsItsLimits) {
    char buffer[8];
    memset(buffer, '#', sizeof buffer);
    // A count of 5 keeps 4 characters plus the terminator, so buffer[5] must still hold '#'.
    lstrcpynA(buffer, "abcdefghij", 5);
    EXPECT_STREQ("abcd", buffer);
    EXPECT_EQ('#', buffer[5]);
    EXPECT_EQ(0, lstrcmpiA("Shell32.DLL", "shell32.dll"));
    // EXPECT_GT(0, x) means x < 0: ignoring case, "a" sorts before "B".
    EXPECT_GT(0, lstrcmpiA("a", "B"));
    EXPECT_EQ(0, lstrlenA(nullptr));
}

}  // namespace
