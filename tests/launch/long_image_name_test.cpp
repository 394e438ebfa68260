// The image's file name in its long form, never longer than the path buffer.
#include <sys/stat.h>

#include <string>

#include "engine/unzip_state.h"
#include "launch/launch_fixture.h"
#include "launch/launch_state.h"
#include "launch/text_util.h"
#include "support/image_builder.h"

namespace {

class LongImageName : public LaunchFixture {
protected:
    std::string Resolve(const std::string& path) {
        char buffer[PATH_BUFFER_SIZE];
        TextCopy(buffer, path.c_str(), sizeof buffer);
        ResolveLongImageName(buffer);
        return buffer;
    }
};

TEST_F(LongImageName, ReplacesOnlyTheFileNamePart) {
    mkdir((folder + "/Some Folder").c_str(), 0755);
    WriteFileBytes(folder + "/Some Folder/Setup Program.exe", "MZ");
    // The native layer has no short names; a pattern stands in for one.
    EXPECT_EQ(Resolve("C:\\Some Folder\\Setup*.exe"), "C:\\Some Folder\\Setup Program.exe");
    EXPECT_EQ(Resolve("C:/Some Folder/Setup*.exe"), "C:/Some Folder/Setup Program.exe");
    EXPECT_EQ(Resolve("C:\\Some Folder\\missing.exe"), "C:\\Some Folder\\missing.exe");
}

TEST_F(LongImageName, NameThatWouldNotFitLeavesThePath) {
    std::string deep(240, 'd');
    mkdir((folder + "/" + deep).c_str(), 0755);
    WriteFileBytes(folder + "/" + deep + "/A Rather Long Setup Name.exe", "MZ");
    std::string path = "C:\\" + deep + "\\A*.exe";
    EXPECT_EQ(Resolve(path), path);
    EXPECT_EQ(NativeOpenFileCount(), 0) << "the search is closed";
}

}  // namespace
