// End to end with archives made by real tools: each archive becomes an image
// through the builder, the image runs in automatic mode on the native layer,
// and what it extracts is compared, bytes and modification times, with what
// unzip extracts from the same archive. Tools that are missing are skipped.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "launch/launch_state.h"
#include "platform/posix/native_control.h"
#include "support/image_builder.h"
#include "support/host_tools.h"
#include "support/sample_tree.h"

namespace fs = std::filesystem;

namespace {

// Returns the status from std::system, which is 0 only when the shell command succeeded.
int Shell(const std::string& command) { return std::system(command.c_str()); }

// Wraps a path in single quotes so that spaces survive the shell.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// needs names the program that REQUIRE_TOOL checks for before the command is run.
struct Tool {
    const char* name;
    const char* needs;
    const char* command;   // run in the source tree; writes ../archive.zip
};

// The stdin case makes one entry named "-". The pipe case writes to a non-seekable output. Both
// leave sizes and CRCs to data descriptors. The python case also stores folder entries from
// os.walk.
const Tool TOOLS[] = {
    {"zip -0", "zip", "zip -q -r -0 ../archive.zip ."},
    {"zip -1", "zip", "zip -q -r -1 ../archive.zip ."},
    {"zip -6", "zip", "zip -q -r -6 ../archive.zip ."},
    {"zip -9", "zip", "zip -q -r -9 ../archive.zip ."},
    {"zip from stdin", "zip", "cat data/prose.txt | zip -q -fz- ../archive.zip -"},
    {"zip -fd", "zip", "zip -q -r -fd ../archive.zip ."},
    {"zip to a pipe", "zip", "zip -q -r -fz- - . | cat > ../archive.zip"},
    {"7z -tzip -mx0", "7z", "7z a -tzip -mx0 ../archive.zip . >/dev/null"},
    {"7z -tzip -mx9", "7z", "7z a -tzip -mx9 ../archive.zip . >/dev/null"},
    {"python zipfile", "python3",
     "python3 -c \"import os,zipfile\n"
     "with zipfile.ZipFile('../archive.zip','w',zipfile.ZIP_DEFLATED) as z:\n"
     "  for d,ds,fs in os.walk('.'):\n"
     "    for n in ds+fs: z.write(os.path.join(d,n))\""},
    {"bsdtar stored", "bsdtar", "bsdtar --format zip --options zip:compression=store -cf ../archive.zip ."},
    {"bsdtar deflated", "bsdtar", "bsdtar --format zip -cf ../archive.zip ."},
};

// Used by googletest to show the parameter by its tool name in failure messages.
void PrintTo(const Tool& tool, std::ostream* out) { *out << tool.name; }

class RealArchivesTest : public ::testing::TestWithParam<Tool> {};

TEST_P(RealArchivesTest, ExtractsWhatUnzipExtracts) {
    const Tool& tool = GetParam();
    // Without the builder no image can be made, so the test is skipped rather than failed.
    if (SfxbuildPath().empty()) GTEST_SKIP() << "no sfxbuild in this build";
    REQUIRE_TOOL(tool.needs);
    REQUIRE_TOOL("unzip");
    // ZIP stores modification times as local DOS times. Fixing TZ makes unzip's conversion
    // independent of the machine's zone, so the times can be compared.
    setenv("TZ", "UTC", 1);

    std::string scratch = MakeScratchFolder();
    std::string source = scratch + "/source";
    MakeSampleTree(source);
    ASSERT_EQ(Shell("cd " + Quoted(source) + " && " + tool.command), 0) << tool.command;
    std::string archive = ReadFileBytes(scratch + "/archive.zip");
    ASSERT_FALSE(archive.empty());

    std::string reference = scratch + "/reference";
    // unzip's output is the reference. It is extracted before the image runs, from the same
    // archive bytes.
    ASSERT_EQ(Shell("unzip -q -o " + Quoted(scratch + "/archive.zip") + " -d " + Quoted(reference)), 0);

    BuiltImage image = BuildImage(archive);
    ASSERT_EQ(image.exitCode, 0) << image.messages;

    // The native layer keeps drives, image and boxes between tests, so it is reset before and
    // after use.
    NativeReset();
    std::string driveC = scratch + "/c";
    fs::create_directories(driveC);
    ASSERT_TRUE(NativeMapDrive('C', driveC.c_str()));
    ASSERT_TRUE(NativeMapDrive('D', image.folder.c_str()));
    ASSERT_TRUE(NativeLoadImage(image.imagePath.c_str(), "D:\\SETUP.EXE"));
    // -AUTO runs without questions into C:\dest, which is scratch/c/dest on the host.
    NativeSetCommandLine("\"D:\\SETUP.EXE\" -AUTO C:\\dest");
    EXPECT_EQ(NativeRunProgram(ProgramEntry), 0);

    std::vector<std::string> boxes;
    for (const BoxRecord& box : NativeBoxes()) boxes.push_back(box.text);
    auto extracted = ReadTree(driveC + "/dest");
    // Streaming writers leave sizes and CRC to the data descriptors; the
    // builder fills the local headers in from the central directory.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    auto expected = ReadTree(reference);
    std::vector<std::string> names, extractedNames;
    for (const auto& entry : expected) names.push_back(entry.first);
    for (const auto& entry : extracted) extractedNames.push_back(entry.first);
    // Comparing the sorted name lists first reports missing and extra items together. The loop
    // below then skips names that were not extracted.
    EXPECT_EQ(extractedNames, names);
    for (const auto& [name, item] : expected) {
        SCOPED_TRACE(name);
        auto found = extracted.find(name);
        if (found == extracted.end()) continue;
        EXPECT_EQ(found->second.folder, item.folder);
        EXPECT_TRUE(found->second.content == item.content);
        EXPECT_EQ(found->second.mtime, item.mtime);
    }
    NativeReset();
    fs::remove_all(scratch);
}

// googletest allows only letters, digits and underscores in test names, so every other character
// becomes '_'. For example, "zip -0" becomes zip__0.
INSTANTIATE_TEST_SUITE_P(Tools, RealArchivesTest, ::testing::ValuesIn(TOOLS),
                         [](const ::testing::TestParamInfo<Tool>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c) {
                                 name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

}  // namespace
