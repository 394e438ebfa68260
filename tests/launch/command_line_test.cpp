// Splitting the command line, the automatic-mode switches and "-info".
#include <string>

#include "engine/unzip_state.h"
#include "launch/launch_fixture.h"
#include "launch/launch_state.h"
#include "launch/text_util.h"

namespace {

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
    const std::string longFolder(300, 'f');
    const struct {
        const char* tail;
        bool autoBefore;
        bool autoAfter;
        std::string folder;   // destFolder after; the header text's was "HDR"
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
        {" -x -AUTO", false, false, "HDR", nullptr},
        {" -AU", false, false, "HDR", " -AU"},
        {" file-name -AUTO", false, false, "HDR", " file-NAME -AUTO"},
    };
    PrepareLaunchState();
    for (const auto& c : cases) {
        std::string tail = c.tail;
        unzipState.autoMode = c.autoBefore;
        TextCopy(unzipState.destFolder, "HDR", PATH_BUFFER_SIZE);
        ParseSwitches(&tail[0]);
        EXPECT_EQ(unzipState.autoMode, c.autoAfter) << c.tail;
        EXPECT_EQ(std::string(unzipState.destFolder), c.folder) << c.tail;
        if (c.tailAfter) {
            EXPECT_EQ(tail, c.tailAfter) << c.tail;
        }
    }

    std::string tail = " -AUTO " + longFolder;
    ParseSwitches(&tail[0]);
    EXPECT_EQ(std::string(unzipState.destFolder), longFolder.substr(0, 260));
    tail = " -AUTO \"" + longFolder + "\"";
    ParseSwitches(&tail[0]);
    EXPECT_EQ(std::string(unzipState.destFolder), longFolder.substr(0, 260));
}

}  // namespace
