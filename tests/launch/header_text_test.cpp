// Reading the header text: its five strings, their capacities, and texts that
// break the builder's limits.
#include <string>

#include "engine/unzip_state.h"
#include "launch/launch_fixture.h"
#include "launch/launch_state.h"
#include "launch/messages.h"
#include "launch/sfx_config.h"

namespace {

// Each test builds a small image and points sfxConfig at the header text inside it.
class HeaderText : public LaunchFixture {
protected:
    // An image of 64 stub bytes, the header text, then the archive's bytes.
    void Load(const std::string& text, uint32_t flags = 0) {
        // With the text between byte 64 and archiveStart, the span read is exactly the text. The
        // image ends with 8 bytes that begin with a zip local-header signature.
        std::string image = std::string(64, 'S') + text + std::string("PK\x03\x04rest", 8);
        OpenArchive(WriteFile("IMAGE.EXE", image));
        sfxConfig.headerTextOffset = 64;
        sfxConfig.archiveStart = static_cast<uint32_t>(64 + text.size());
        sfxConfig.flags = flags;
    }
    // A null startupMessage maps to "(none)", so the cases can tell an unset message from an empty
    // one.
    std::string Startup() {
        return launchState.startupMessage ? launchState.startupMessage : "(none)";
    }
};

// The cases show that the second string is never checked. A title is kept only when
// SFX_CUSTOM_TITLE is set ("Title" under flags 0 gives ""), an empty startup string leaves
// startupMessage null, and a text cut short yields empty strings for the missing parts.
TEST_F(HeaderText, SplitsFiveStrings) {
    const std::string s(1, '\0');
    const struct {
        std::string text;
        uint32_t flags;
        const char* folder;
        const char* startup;
        const char* title;
        const char* info;
    } cases[] = {
        {"dest" + s + "res" + s + "hello" + s + "Title" + s + "info" + s, 0, "dest", "hello", "", "info"},
        {"dest" + s + "res" + s + "hello" + s + "Title" + s + "info" + s, SFX_CUSTOM_TITLE, "dest", "hello",
         "Title", "info"},
        {std::string(5, '\0'), SFX_CUSTOM_TITLE | SFX_STARTUP_ASK, "", "(none)", "", ""},
        {"." + s + s + s + "T" + s + "made today" + s, SFX_STARTUP_ASK, ".", "(none)", "", "made today"},
        // Terminators missing at the end: the missing strings are empty.
        {"dest" + s + "res" + s + "msg", SFX_CUSTOM_TITLE, "dest", "msg", "", ""},
        {"dest", 0, "dest", "(none)", "", ""},
        {"", 0, "", "(none)", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // SetUp runs again because the cases share one test body and every case needs fresh
        // fixture state.
        SetUp();
        PrepareLaunchState();
        Load(c.text, c.flags);
        ReadHeaderText();
        EXPECT_STREQ(unzipState.destFolder, c.folder);
        EXPECT_EQ(Startup(), c.startup);
        EXPECT_STREQ(launchState.customTitle, c.title);
        EXPECT_STREQ(launchState.creationInfo, c.info);
        EXPECT_TRUE(NativeBoxes().empty());
    }
}

// An offset of zero means there is no header text: nothing is read, archiveStart is ignored, and
// every field stays empty.
TEST_F(HeaderText, OffsetZeroReadsNothing) {
    PrepareLaunchState();
    sfxConfig.headerTextOffset = 0;
    sfxConfig.archiveStart = 100;
    ReadHeaderText();  // archiveFile is not even open
    EXPECT_STREQ(unzipState.destFolder, "");
    EXPECT_EQ(launchState.startupMessage, nullptr);
    EXPECT_STREQ(launchState.creationInfo, "");
    EXPECT_EQ(NativeCallCount(NATIVE_OP_READ), 0);
}

// Here the folder is cut to 260 characters, the startup message to 513 and the title to 64; the
// 100-character info fits whole. In the second image the info is cut to 511 characters.
TEST_F(HeaderText, StringsAreCutAtTheirCapacities) {
    const std::string s(1, '\0');
    PrepareLaunchState();
    Load(std::string(300, 'f') + s + "r" + s + std::string(600, 'm') + s + std::string(100, 't') + s +
             std::string(100, 'i') + s,
         SFX_CUSTOM_TITLE);
    ReadHeaderText();
    EXPECT_EQ(std::string(unzipState.destFolder), std::string(260, 'f'));
    EXPECT_EQ(Startup(), std::string(513, 'm'));
    EXPECT_EQ(std::string(launchState.customTitle), std::string(64, 't'));
    EXPECT_EQ(std::string(launchState.creationInfo), std::string(100, 'i'));

    SetUp();
    PrepareLaunchState();
    Load("f" + s + s + s + s + std::string(600, 'i') + s);
    ReadHeaderText();
    EXPECT_EQ(std::string(launchState.creationInfo), std::string(511, 'i'));
}

TEST_F(HeaderText, TextLongerThanTheBlockIsReadAsFarAsItHolds) {
    const std::string s(1, '\0');
    PrepareLaunchState();
    // String 5 starts at 1247 and runs past the 1256 bytes that are read.
    Load(std::string(1240, 'f') + s + "r" + s + "m" + s + "t" + s + "info-beyond-the-block" + s);
    ReadHeaderText();
    EXPECT_EQ(std::string(unzipState.destFolder), std::string(260, 'f'));
    // Of the fifth string only 1256 − 1247 = 9 bytes are read, so "info-beyo" is kept, and no box
    // is shown.
    EXPECT_EQ(Startup(), "m");
    EXPECT_STREQ(launchState.creationInfo, "info-beyo");
    EXPECT_TRUE(NativeBoxes().empty());
}

// Each damage makes the text unreadable. The run ends with exit code 0 and only the header-corrupt
// box.
TEST_F(HeaderText, UnreadableTextIsHeaderCorrupt) {
    const struct {
        const char* name;
        std::function<void()> damage;
    } cases[] = {
        {"span ends before it starts", [] { sfxConfig.archiveStart = 10; }},
        {"file shorter than the span", [] { sfxConfig.archiveStart += 1000; }},
        {"seek fails", [] { NativeFailCall(NATIVE_OP_SEEK, NativeCallCount(NATIVE_OP_SEEK) + 1); }},
        {"read comes back short", [] { NativeFailCall(NATIVE_OP_READ, NativeCallCount(NATIVE_OP_READ) + 1, false, 3); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        PrepareLaunchState();
        // An explicit length is needed because a literal holding nul bytes would otherwise end at
        // the first one.
        Load(std::string("d\0r\0s\0t\0i\0", 10));
        // NativeFailCall is aimed at count+1, so it fails the next seek or read, which is
        // ReadHeaderText's own and not one made earlier by Load.
        c.damage();
        unsigned code = 99;
        EXPECT_TRUE(EndsRun([] { ReadHeaderText(); }, &code));
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(OnlyBoxText(), TEXT_HEADER_CORRUPT);
    }
}

}  // namespace
