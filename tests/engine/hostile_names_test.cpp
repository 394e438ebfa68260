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
                           "console.txt", "com10", "lpt.txt", "/rooted.txt"};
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
