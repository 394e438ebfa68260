// Names that would put a file anywhere but under the destination folder are
// refused before anything is made for them, and nothing appears outside the
// destination, whatever the name.
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/engine_fixture.h"
#include "engine/entry_extract.h"
#include "launch/messages.h"

namespace {

class HostileNamesTest : public EngineTest {};

std::string UnsafeText(const std::string& name) {
    return "Unsafe file name in Zip: \"" + name + "\" - unzip operation cancelled.";
}

TEST_F(HostileNamesTest, NamesThatEscapeAreRefusedAndNothingLandsOutside) {
    struct Case {
        const char* dest;
        const char* name;
    } cases[] = {
        {"C:\\Work\\Out", "../evil.txt"},
        {"C:\\Work\\Out", "..\\evil.txt"},
        {"C:\\Work\\Out", "a/../../evil.txt"},
        {"C:\\Work\\Out", "a\\..\\..\\evil.txt"},
        {"C:\\Work\\Out", "a/.."},
        {"C:\\Work\\Out", "a/../"},
        {"C:\\Work\\Out", ".."},
        {"C:\\Work\\Out", "../"},
        {"C:\\Work\\Out", "a/.../evil.txt"},
        {"C:\\Work\\Out", "a/. ./evil.txt"},
        {"C:\\Work\\Out", "a/.. /evil.txt"},
        {"C:\\Work\\Out", "C:evil.txt"},
        {"C:\\Work\\Out", "C:/evil.txt"},
        {"C:\\Work\\Out", "/C:/evil.txt"},
        {"C:\\Work\\Out", "a/Q:evil.txt"},
        {"C:\\Work\\Out", "file.txt:stream"},
        {"C:\\Work\\Out", "CON"},
        {"C:\\Work\\Out", "sub/nul.txt"},
        {"C:\\Work\\Out", "Aux"},
        {"C:\\Work\\Out", "lpt1.log"},
        {"C:\\Work\\Out", "com9"},
        {"C:\\Work\\Out", "dir/con /x.txt"},
        {"C:\\Work\\Out", "CLOCK$"},
        {"C:\\Work\\Out", "sub/clock$.txt"},
        {"C:\\Work\\Out", "Config$/x.txt"},
        {"C:\\Work\\Out", "a/EMMXXXX0"},
        {"C:\\Work\\Out", "xmsxxxx0.sys"},
        {"C:\\Work\\Out", "SCSIMGR$"},
        {"C:\\Work\\Out", "ifs$hlp$"},
        {"", "/evil.txt"},
        {"", "\\evil.txt"},
        {"", "//server/share/evil.txt"},
        {"", "\\\\server\\share\\evil.txt"},
        {"", "../evil.txt"},
        {"", "x/../../evil.txt"},
        {"", "/folder/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dest) + " + " + c.name);
        TearDown();
        SetUp();
        WriteHost("Work/keep.txt", "kept");
        std::filesystem::create_directories(root_ + "/share");
        ASSERT_TRUE(NativeMapShare("server", "share", (root_ + "/share").c_str()));
        NativeSetCurrentDirectory("C:\\Work");
        std::strcpy(unzipState.destFolder, c.dest);
        unzipState.overwriteWithoutPrompt = true;
        UseArchive(zipw::Build({{"fine.txt", "fine"}, {c.name, "escaped"}, {"after.txt", "after"}}));
        auto before = ListSandbox();
        EXPECT_EQ(Run(), ABORT_FAILED);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].text, UnsafeText(c.name));
        std::string inside = *c.dest ? "c/Work/Out" : "c/Work";
        for (const std::string& path : ListSandbox()) {
            if (before.count(path)) continue;
            EXPECT_EQ(path.rfind(inside, 0), 0u) << path << " appeared outside the destination";
        }
        EXPECT_FALSE(HostExists("Work/Out/after.txt"));
        EXPECT_FALSE(HostExists("Work/after.txt"));
        EXPECT_EQ(ReadHost("Work/keep.txt"), "kept");
        EXPECT_EQ(unzipState.filesUnzipped, 1);
    }
}

// What looks odd but stays inside is extracted as usual.
TEST_F(HostileNamesTest, HarmlessLookalikesAreExtracted) {
    const char* names[] = {"a/b..c.txt", "..a", "a.b/c.txt", ".hidden", "./here.txt", "a/./b.txt",
                           "console.txt", "com10", "lpt.txt", "/rooted.txt",
                           "clock.txt", "clock$$", "config$x", "emmxxxx"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        UseArchive(zipw::Build({{name, "ok"}}));
        auto before = ListSandbox();
        EXPECT_EQ(Run(), 0) << LastBoxText();
        for (const std::string& path : ListSandbox()) {
            if (!before.count(path)) {
                EXPECT_EQ(path.rfind("c/Out", 0), 0u) << path;
            }
        }
        EXPECT_EQ(unzipState.filesUnzipped, 1);
    }
}

TEST_F(HostileNamesTest, TheNameCheckTable) {
    std::strcpy(unzipState.destFolder, "C:\\Out");
    EXPECT_TRUE(IsSafeEntryName("a/b/c.txt"));
    EXPECT_TRUE(IsSafeEntryName("/leading.txt"));
    EXPECT_FALSE(IsSafeEntryName(""));
    EXPECT_FALSE(IsSafeEntryName("a/..\\b"));
    EXPECT_FALSE(IsSafeEntryName("..."));
    EXPECT_FALSE(IsSafeEntryName("PRN.txt"));
    EXPECT_FALSE(IsSafeEntryName("conout$"));
    unzipState.destFolder[0] = '\0';
    EXPECT_FALSE(IsSafeEntryName("/leading.txt"));
    EXPECT_TRUE(IsSafeEntryName("plain.txt"));
}

}  // namespace

namespace {

// A NUL inside a stored name cuts the path short while the entry's kind is
// read from its last stored byte; such a name is refused like any unsafe one.
TEST_F(HostileNamesTest, NamesWithANulInsideAreRefused) {
    const std::string names[] = {std::string("sub/deep\0r/", 11), std::string("em\0\0\0\0\0\0\0", 9)};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.c_str());
        TearDown();
        SetUp();
        WriteHost("Work/keep.txt", "kept");
        std::strcpy(unzipState.destFolder, "C:\\Work\\Out");
        unzipState.overwriteWithoutPrompt = true;
        UseArchive(zipw::Build({{"fine.txt", "fine"}, {name, ""}, {"after.txt", "after"}}));
        auto before = ListSandbox();
        EXPECT_EQ(Run(), ABORT_FAILED);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].text, UnsafeText(name.c_str()));
        for (const std::string& path : ListSandbox()) {
            if (before.count(path)) continue;
            EXPECT_EQ(path.rfind("c/Work/Out", 0), 0u) << path << " appeared outside the destination";
        }
        EXPECT_FALSE(HostExists("Work/Out/after.txt"));
    }
}

}  // namespace

namespace {

// A destination that is a root, or ends in separators, takes a name's leading
// separators as its own: whatever the spelling, the name never becomes a
// server, a device or a volume of the object name space in front of it. The
// share "evil" and the name spaces "\\.\" and "\\?\" lead outside here.
// A "." right after a root names the root, which is never created.
TEST_F(HostileNamesTest, LeadingSeparatorsNeverMakeAServerOfTheDestination) {
    struct Dest {
        const char* folder;
        const char* inside;  // where its files appear in the sandbox
    } dests[] = {{"\\", "c/"}, {"/", "c/"}, {"\\/", "c/"}, {"C:\\", "c/"}, {"\\\\server\\share\\", "share/"}};
    struct Name {
        const char* name;
        const char* lands;  // under the destination, or null: refused or not creatable
    } names[] = {
        {"//evil/share/x.txt", "evil/share/x.txt"},
        {"\\\\evil\\share\\x.txt", "evil/share/x.txt"},
        {"/\\evil/share\\x.txt", "evil/share/x.txt"},
        {"\\/evil\\share/x.txt", "evil/share/x.txt"},
        {"///evil/share/x.txt", "evil/share/x.txt"},
        {"//./pipe/p", nullptr},
        {"\\\\.\\HarddiskVolume3\\Users\\x.txt", nullptr},
        {"//?/UNC/evil/share/x.txt", nullptr},
        {"\\\\?\\C:\\x.txt", nullptr},
    };
    for (const Dest& d : dests) {
        for (const Name& n : names) {
            SCOPED_TRACE(std::string(d.folder) + " + " + n.name);
            TearDown();
            SetUp();
            std::filesystem::create_directories(root_ + "/share");
            std::filesystem::create_directories(root_ + "/evil");
            ASSERT_TRUE(NativeMapShare("server", "share", (root_ + "/share").c_str()));
            for (const char* outside : {"evil\\share", ".\\pipe", ".\\HarddiskVolume3", "?\\UNC"}) {
                std::string server(outside, std::strchr(outside, '\\'));
                ASSERT_TRUE(NativeMapShare(server.c_str(), std::strchr(outside, '\\') + 1, (root_ + "/evil").c_str()));
            }
            std::strcpy(unzipState.destFolder, d.folder);
            unzipState.overwriteWithoutPrompt = true;
            UseArchive(zipw::Build({{n.name, "escaped"}}));
            auto before = ListSandbox();
            int result = Run();
            for (const std::string& path : ListSandbox()) {
                if (before.count(path)) continue;
                EXPECT_EQ(path.rfind(d.inside, 0), 0u) << path << " appeared outside the destination";
            }
            if (n.lands) {
                EXPECT_EQ(result, 0) << LastBoxText();
                std::string landed = root_ + "/" + d.inside + n.lands;
                EXPECT_TRUE(std::filesystem::exists(landed)) << landed;
            } else {
                EXPECT_EQ(result, ABORT_FAILED);
            }
        }
    }
}

// Windows NT reads a name without the UTF-8 flag through the system's ANSI
// page; what it reads there must pass the device check too. Only 949 and the
// UTF-8 page hold the superscript digits; 932, 936 and 950 have none, so
// their rows are the single bytes that are those digits in the Western page.
TEST_F(HostileNamesTest, AnsiNamesAreCheckedAsTheirPageReadsThem) {
    struct Case {
        UINT page;
        const char* name;
        bool refused;
    } cases[] = {
        {949, "COM\xA9\xF6", true},           // COM¹
        {949, "lpt\xA9\xF7.txt", true},       // lpt².txt
        {949, "sub/Com\xA9\xF8 .log", true},  // Com³ .log
        {949, "COM\xA9\xF9", false},          // COM⁴ is no device
        {949, "COM\xA3\xB1", false},          // a fullwidth one is no digit
        {65001, "COM\xC2\xB9", true},
        {65001, "sub/LPT\xC2\xB2.txt", true},
        {65001, "lpt\xC2\xB3", true},
        {65001, "COM\xE2\x81\xB4", false},
        {932, "COM\xB9", true},
        {932, "COM\x82\x50", false},
        {936, "LPT\xB2", true},
        {936, "COM\xA3\xB1", false},
        {950, "com\xB3", true},
        {950, "COM\xA2\xB0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.page) + " " + c.name);
        TearDown();
        SetUp();
        NativeSetCodePage(c.page);
        unzipState.overwriteWithoutPrompt = true;
        UseArchive(zipw::Build({{c.name, "device"}, {"after.txt", "after"}}));
        auto before = ListSandbox();
        if (!c.refused) {
            EXPECT_EQ(Run(), 0) << LastBoxText();
            EXPECT_EQ(unzipState.filesUnzipped, 2);
            continue;
        }
        EXPECT_EQ(Run(), ABORT_FAILED);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].text, UnsafeText(c.name));
        EXPECT_EQ(ListSandbox(), before);
    }
}

// Windows 98 in a double-byte page: a UTF-8 name goes on in the page, where
// its last character may end in the byte of a backslash (ソ is 83 5C in
// 932). The entry stays the file its stored name says it is.
TEST_F(HostileNamesTest, Windows98DoubleByteNamesKeepTheirKind) {
    const DWORD WINDOWS_98 = 0xC0000A04;
    NativeSetVersion(WINDOWS_98);
    launchState.versionWord = WINDOWS_98;
    NativeSetCodePage(932);
    unzipState.overwriteWithoutPrompt = true;
    const char* files[] = {"x/aソ", "ソ", "dirソ/b.txt", "zソ/ソ"};
    std::vector<zipw::Entry> entries;
    for (const char* name : files) entries.push_back({.name = name, .data = name, .flags = 0x800});
    entries.push_back({.name = "y/ソ/", .flags = 0x800});
    UseArchive(zipw::Build(entries));
    auto before = ListSandbox();
    EXPECT_EQ(Run(), 0) << LastBoxText();
    for (const char* name : files) EXPECT_EQ(ReadHost(std::string("Out/") + name), name);
    EXPECT_TRUE(std::filesystem::is_directory(Host("Out/y/ソ")));
    for (const std::string& path : ListSandbox()) {
        if (before.count(path)) continue;
        EXPECT_EQ(path.rfind("c/Out", 0), 0u) << path;
    }
    EXPECT_FALSE(HostExists("Out/Out"));
    EXPECT_EQ(unzipState.filesUnzipped, 4);
}

}  // namespace
