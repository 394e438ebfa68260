// Names stored in UTF-8 (flag bit 11) become the same characters on disk
// through the wide file calls; ill-formed or escaping names are refused before
// anything is made for them; a system without wide file calls takes a name
// only when its ANSI page holds every character exactly.
#include <cstring>
#include <string>

#include "engine/engine_fixture.h"
#include "engine/entry_extract.h"
#include "launch/messages.h"

namespace {

const uint16_t UTF8_FLAG = 0x800;
const DWORD WINDOWS_98 = 0xC0000A04;

zipw::Entry Named(const std::string& name, const std::string& data, uint16_t flags = UTF8_FLAG) {
    zipw::Entry entry;
    entry.name = name;
    entry.data = data;
    entry.flags = flags;
    return entry;
}

std::string UnsafeShown(const std::string& name) {
    return "Unsafe file name in Zip: \"" + name + "\" - unzip operation cancelled.";
}

class Utf8NamesTest : public EngineTest {
protected:
    // Runs the archive after `fine.txt`, and checks that nothing new appeared
    // outside C:\Out.
    int RunGuarded(const zipw::Entry& entry) {
        WriteHost("keep.txt", "kept");
        UseArchive(zipw::Build({Named("fine.txt", "fine", 0), entry, Named("after.txt", "after", 0)}));
        auto before = ListSandbox();
        int result = Run();
        for (const std::string& path : ListSandbox()) {
            if (!before.count(path)) {
                EXPECT_EQ(path.rfind("c/Out", 0), 0u) << path << " appeared outside";
            }
        }
        EXPECT_EQ(ReadHost("keep.txt"), "kept");
        return result;
    }
};

TEST_F(Utf8NamesTest, NamesKeepTheirCharactersOnDisk) {
    const char* names[] = {"café_niño.txt", "Ελληνικά/αρχείο.txt", "日本語/ファイル.txt", "emoji_😀.txt",
                           "dossier_é/", "dossier_é/ü.txt"};
    std::vector<zipw::Entry> entries;
    for (const char* name : names) entries.push_back(Named(name, std::string("data of ") + name));
    entries.back().method = 8;
    UseArchive(zipw::Build(entries));
    EXPECT_EQ(Run(), 0) << LastBoxText();
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string path = std::string("Out/") + name;
        ASSERT_TRUE(HostExists(path));
        if (path.back() != '/') {
            EXPECT_EQ(ReadHost(path), std::string("data of ") + name);
            FILETIME write;
            ASSERT_TRUE(NativeFileTimes(Host(path), nullptr, nullptr, &write));
        }
    }
    EXPECT_EQ(unzipState.filesUnzipped, 5);
}

// The same bytes without the flag are ANSI text, as they always were: the
// Western page reads two characters where UTF-8 has one.
TEST_F(Utf8NamesTest, WithoutTheFlagTheBytesAreAnsi) {
    UseArchive(zipw::Build({Named("café.txt", "x", 0)}));
    EXPECT_EQ(Run(), 0) << LastBoxText();
    EXPECT_TRUE(HostExists("Out/cafÃ©.txt"));
    EXPECT_FALSE(HostExists("Out/café.txt"));
}

TEST_F(Utf8NamesTest, TheOverwriteQuestionAndErrorsShowTheName) {
    WriteHost("Out/ファイル.txt", "old");
    unzipState.overwriteWithoutPrompt = false;
    NativeQueueAnswer(IDNO);
    auto archive = zipw::Build({Named("ファイル.txt", "new"), Named("😀.txt", "data")});
    archive.bytes[archive.dataOffsets[1]] ^= 1;  // the CRC no longer fits
    UseArchive(archive);
    EXPECT_EQ(Run(), ABORT_FAILED);
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[0].shown, "File C:\\Out\\ファイル.txt already exists.  Overwrite file?");
    EXPECT_EQ(Boxes()[0].text, "File C:\\Out\\????.txt already exists.  Overwrite file?");
    EXPECT_EQ(Boxes()[1].shown.rfind("ZIP damaged: file C:\\Out\\😀.txt: Bad CRC ", 0), 0u) << Boxes()[1].shown;
    EXPECT_EQ(ReadHost("Out/ファイル.txt"), "old");
}

// Refused with the unsafe-name message (each ill-formed sequence shown as one
// U+FFFD), or
// kept as their own characters inside the destination; never a separator,
// never a parent.
TEST_F(Utf8NamesTest, HostileNames) {
    struct Case {
        std::string name;
        const char* shown;    // refused: the name as the message shows it
        const char* created;  // kept: the file it becomes under Out
    } cases[] = {
        {"．．／．．／evil.txt", nullptr, "．．／．．／evil.txt"},
        {"．．＼evil.txt", nullptr, "．．＼evil.txt"},
        {"a/．．/evil.txt", nullptr, "a/．．/evil.txt"},
        {"\xC0\xAE\xC0\xAE/evil.txt", "\uFFFD\uFFFD/evil.txt", nullptr},  // overlong "."
        {"..\xC0\xAF" "evil.txt", "..\uFFFDevil.txt", nullptr},               // overlong "/"
        {"\x80" "evil.txt", "\uFFFDevil.txt", nullptr},                                // lone continuation
        {"evil\xE6\x97.txt", "evil\uFFFD.txt", nullptr},                               // cut sequence
        {"\xED\xA0\x80" "evil.txt", "\uFFFDevil.txt", nullptr},  // encoded surrogate
        {"\xF4\x90\x80\x80" "evil.txt", "\uFFFDevil.txt", nullptr},  // above U+10FFFF
        {"../evil.txt", "../evil.txt", nullptr},
        {"sub/COM¹.txt", "sub/COM¹.txt", nullptr},
        {"a:b.txt", "a:b.txt", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        unzipState.overwriteWithoutPrompt = true;
        int result = RunGuarded(Named(c.name, "hostile"));
        if (c.shown) {
            EXPECT_EQ(result, ABORT_FAILED);
            ASSERT_EQ(Boxes().size(), 1u);
            EXPECT_EQ(Boxes()[0].shown, UnsafeShown(c.shown));
            EXPECT_FALSE(HostExists("Out/after.txt"));
            EXPECT_EQ(ListSandbox().count("c/Out/sub"), 0u);
        } else {
            EXPECT_EQ(result, 0) << LastBoxText();
            EXPECT_EQ(ReadHost(std::string("Out/") + c.created), "hostile");
        }
    }
}

// The limit is 260 UTF-16 units of the output path, not its UTF-8 bytes.
TEST_F(Utf8NamesTest, ThePathLimitCountsUtf16Units) {
    std::string name;
    for (int i = 0; i < 100; ++i) name += "é";  // 200 bytes, 100 units
    for (int extra : {0, 1}) {
        SCOPED_TRACE(extra);
        TearDown();
        SetUp();
        std::string folder = "C:\\" + std::string(156 + extra, 'f');  // + "\" + name: 260 + extra
        std::strcpy(unzipState.destFolder, folder.c_str());
        UseArchive(zipw::Build({Named(name, "x")}));
        if (extra == 0) {
            EXPECT_EQ(Run(), 0) << LastBoxText();
            EXPECT_EQ(ReadHost(std::string(folder.c_str() + 3) + "/" + name), "x");
        } else {
            EXPECT_EQ(Run(), ABORT_FAILED);
            EXPECT_EQ(Boxes().at(0).shown,
                      "The path for \"" + name + "\" is longer than Windows allows - unzip operation cancelled.");
        }
    }
}

// Without wide file calls (whose stubs fail there) a name goes through the
// ANSI page: only when every character maps exactly, never by best fit.
TEST_F(Utf8NamesTest, WithoutWideCallsOnlyExactAnsiNames) {
    struct Case {
        const char* name;
        const char* created;  // under Out, or null: refused naming the entry
    } cases[] = {
        {"café/niño €.txt", "café/niño €.txt"},
        {"日本.txt", nullptr},
        {"ａbc.txt", nullptr},       // best fit would make it "abc.txt"
        {"．．／x.txt", nullptr},    // best fit would make it "../x.txt"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        NativeSetVersion(WINDOWS_98);
        launchState.versionWord = WINDOWS_98;
        int result = RunGuarded(Named(c.name, "data"));
        if (c.created) {
            EXPECT_EQ(result, 0) << LastBoxText();
            EXPECT_EQ(ReadHost(std::string("Out/") + c.created), "data");
        } else {
            EXPECT_EQ(result, ABORT_FAILED);
            ASSERT_EQ(Boxes().size(), 1u);
            EXPECT_EQ(Boxes()[0].text.find("The name \""), 0u) << Boxes()[0].text;
            EXPECT_FALSE(HostExists("Out/after.txt"));
        }
    }
}

TEST(Utf8Decoding, WellFormedOnly) {
    struct Case {
        const char* bytes;
        bool valid;
        std::u16string units;
    } cases[] = {
        {"\x7F", true, u"\x7F"},
        {"\xC2\x80", true, u"\x80"},
        {"\xDF\xBF", true, u"\x7FF"},
        {"\xE0\xA0\x80", true, u"\x800"},
        {"\xED\x9F\xBF", true, u"\xD7FF"},
        {"\xEE\x80\x80", true, u"\xE000"},
        {"\xEF\xBF\xBF", true, u"\xFFFF"},
        {"\xF0\x90\x80\x80", true, u"\U00010000"},
        {"\xF4\x8F\xBF\xBF", true, u"\U0010FFFF"},
        {"\xC1\xBF", false, u"\xFFFD"},
        {"\xE0\x9F\xBF", false, u"\xFFFD"},
        {"\xF0\x8F\xBF\xBF", false, u"\xFFFD"},
        {"\xED\xBF\xBF", false, u"\xFFFD"},
        {"\xF5\x80\x80\x80", false, u"\xFFFD"},
        {"\xBF", false, u"\xFFFD"},
        {"\xE6\x97" "a", false, u"\xFFFD" "a"},
        {"\xF0\x9F\x98", false, u"\xFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        WCHAR out[8];
        EXPECT_EQ(DecodeUtf8(c.bytes, (uint16_t)std::strlen(c.bytes), out), c.valid);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out)), c.units);
    }
}

}  // namespace
