// Splitting the command line, the switches and "-info".
#include <string>

#include "engine/unzip_state.h"
#include "launch/launch_fixture.h"
#include "launch/launch_state.h"
#include "launch/text_util.h"

namespace {

// Each case copies its line into a writable std::string because FindCommandTail takes a char*. The
// expected tails show that a quoted program name keeps the blank after its closing quote ("
// -AUTO"), an unquoted name loses exactly one blank ("setup.exe  two" gives " two"), and a quote
// that never closes leaves an empty tail.
TEST(CommandTail, FollowsTheProgramName) {
    const struct {
        const char* line;
        const char* tail;
    } cases[] = {
        {"\"C:\\My Files\\setup.exe\"", ""},
        {"\"C:\\My Files\\setup.exe\" -AUTO", " -AUTO"},
        {"C:\\setup.exe -AUTO C:\\x", "-AUTO C:\\x"},
        {"C:\\setup.exe", ""},
        {"setup.exe  two", " two"},
        {"\"unclosed -AUTO", ""},
        {"\"\" -x", " -x"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string line = c.line;
        EXPECT_STREQ(FindCommandTail(&line[0]), c.tail) << c.line;
    }
}

// Only the exact lowercase "-info" counts, but it is found anywhere, even inside a quoted path or
// a longer word such as "x-informed"; "-INFO", "/info" and the shorter "-inf" do not count.
TEST(InfoSwitch, IsExactAndFoundAnywhere) {
    EXPECT_TRUE(HasInfoSwitch(" -info"));
    EXPECT_TRUE(HasInfoSwitch(" -AUTO -info"));
    EXPECT_TRUE(HasInfoSwitch(" \"C:\\a-info\""));
    EXPECT_TRUE(HasInfoSwitch("x-informed"));
    EXPECT_FALSE(HasInfoSwitch(" -INFO"));
    EXPECT_FALSE(HasInfoSwitch(" /info"));
    EXPECT_FALSE(HasInfoSwitch(" -inf"));
    EXPECT_FALSE(HasInfoSwitch(""));
}

class Switches : public LaunchFixture {};

TEST_F(Switches, AutoAndNoAuto) {
    // These 300 characters are used after the loop to show that a folder given after -AUTO is cut
    // to its first 260 characters.
    const std::string longFolder(300, 'f');
    const struct {
        const char* tail;
        bool autoBefore;
        bool autoAfter;
        std::string folder;   // destFolder after; the header text's was "HDR"
        // Null leaves the tail unchecked. Otherwise it shows the tail rewritten in place: a
        // recognised switch word is upper-cased (" -auto c:\low" becomes " -AUTO c:\low"), while
        // the folder and any unknown words keep their case.
        const char* tailAfter;
    } cases[] = {
        {"", false, false, "HDR", ""},
        {" -AUTO", false, true, "HDR", " -AUTO"},
        {" -AUTO   ", false, true, "HDR", " -AUTO   "},
        {" /AUTO \"C:\\My Files\\out\"", false, true, "C:\\My Files\\out", nullptr},
        {" -AUTO C:\\My Files\\out", false, true, "C:\\My Files\\out", nullptr},
        {" -AUTO \"C:\\open", false, true, "C:\\open", nullptr},
        {" -AUTO \"C:\\a\" trailing", false, true, "C:\\a", nullptr},
        {" -auto c:\\low", false, true, "c:\\low", " -AUTO c:\\low"},
        {" -AUTOMATIC", false, true, "MATIC", nullptr},
        {" /NOAUTO", true, false, "HDR", nullptr},
        {" -noauto", true, false, "HDR", " -NOAUTO"},
        {" -INFO", true, true, "HDR", nullptr},
        {" -AU", false, false, "HDR", " -AU"},
        // Every switch counts, in any order; a "-" inside a word starts none.
        {" -x -AUTO", false, true, "HDR", nullptr},
        {" file-name -AUTO", false, true, "HDR", " file-name -AUTO"},
        {" -AUTO C:\\a -NOAUTO", false, false, "C:\\a", nullptr},
        {" -LOG C:\\log.txt -auto C:\\My Files\\out", false, true, "C:\\My Files\\out", nullptr},
        {" -LOG \"C:\\a -AUTO b\" -x", false, false, "HDR", nullptr},
        {" -AUTO -LOG C:\\log.txt", false, true, "HDR", nullptr},
        // -SILENT is automatic mode, with a folder like -AUTO's.
        {" -silent C:\\out -LOG \"C:\\log.txt\"", false, true, "C:\\out", " -SILENT C:\\out -LOG \"C:\\log.txt\""},
        {" /SILENT", false, true, "HDR", nullptr},
    };
    PrepareLaunchState();
    for (const auto& c : cases) {
        std::string tail = c.tail;
        // Both values are reset for every case, so an expected folder of "HDR" means ParseSwitches
        // left destFolder alone. Starting autoMode as true shows that -NOAUTO clears it and that
        // -INFO leaves it set; the -AUTOMATIC case shows a prefix match that takes "MATIC" as the
        // folder.
        unzipState.autoMode = c.autoBefore;
        TextCopy(unzipState.destFolder, "HDR", PATH_BUFFER_SIZE);
        ParseSwitches(&tail[0]);
        EXPECT_EQ(unzipState.autoMode, c.autoAfter) << c.tail;
        EXPECT_EQ(std::string(unzipState.destFolder), c.folder) << c.tail;
        if (c.tailAfter) {
            EXPECT_EQ(tail, c.tailAfter) << c.tail;
        }
    }

    // Quoted or bare, the 300-character folder ends as its first 260 characters.
    std::string tail = " -AUTO " + longFolder;
    ParseSwitches(&tail[0]);
    EXPECT_EQ(std::string(unzipState.destFolder), longFolder.substr(0, 260));
    tail = " -AUTO \"" + longFolder + "\"";
    ParseSwitches(&tail[0]);
    EXPECT_EQ(std::string(unzipState.destFolder), longFolder.substr(0, 260));
}

// -SILENT and -LOG are read before anything else, in either case, without
// changing the tail: "-info" is still found as it was typed.
TEST_F(Switches, QuietSwitchesAreReadFirst) {
    const struct {
        const char* tail;
        // Silent is set by -SILENT or /Silent in any case, and also by the prefix "-SILENTLY". It
        // is not set inside quotes, inside a word, or after "--".
        bool silent;
    } cases[] = {
        {" -silent -info", true},
        {" -info /Silent", true},
        {" \"-SILENT\" -info", false},
        {" C:\\a-SILENT -info", false},
        {" -SILENTLY -info", true},
        {" -info -- -SILENT", false},
    };
    PrepareLaunchState();
    for (const auto& c : cases) {
        std::string tail = c.tail;
        launchState.silent = false;
        SplitPassThrough(&tail[0]);
        ReadQuietSwitches(&tail[0]);
        EXPECT_EQ(launchState.silent, c.silent) << c.tail;
        EXPECT_TRUE(HasInfoSwitch(tail.c_str())) << c.tail;
    }
}

}  // namespace
