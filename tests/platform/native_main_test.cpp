// sfxstub-native end to end: an image built by sfxbuild, run natively in
// automatic mode, must leave the same tree as Info-ZIP's unzip.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <string>
#include "support/image_builder.h"
#include "support/zip_writer.h"
#include "support/host_tools.h"

namespace {

std::string NativeStubPath() { return std::string(SFX_BUILD_DIR) + "/sfxstub-native"; }

struct RunResult {
    int exitCode;
    std::string output;
};

RunResult RunCommand(const std::string& command) {
    RunResult result{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, n);
    int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(NativeMain, ExtractsAnImageLikeUnzip) {
    if (!FileExists(NativeStubPath()) || SfxbuildPath().empty()) GTEST_SKIP() << "sfxstub-native or sfxbuild not built";
    REQUIRE_TOOL("unzip");
    std::string big;
    for (int i = 0; i < 40000; ++i) big += std::to_string(i * 7919 % 10007) + (i % 13 ? " " : "\n");
    zipw::Archive zip = zipw::Build({
        {"readme.txt", "plain text\r\n"},
        [&] { zipw::Entry e; e.name = "data/numbers.txt"; e.data = big; e.method = 8; return e; }(),
        [] { zipw::Entry e; e.name = "data/empty/"; return e; }(),
        [] { zipw::Entry e; e.name = "data/zero.bin"; return e; }(),
    });
    BuiltImage image = BuildImage(zip.bytes, {"--folder", "C:\\out"});
    ASSERT_EQ(0, image.exitCode) << image.messages;

    std::string drive = image.folder + "/drive-c";
    std::string reference = image.folder + "/reference";
    mkdir(drive.c_str(), 0777);
    WriteFileBytes(image.folder + "/plain.zip", zip.bytes);
    ASSERT_EQ(0, system(("unzip -q -d '" + reference + "' '" + image.folder + "/plain.zip'").c_str()));

    RunResult run = RunCommand("'" + NativeStubPath() + "' --drive 'C=" + drive + "' '" + image.imagePath + "' -- -auto");
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ("", run.output);  // no box at all in automatic mode
    EXPECT_EQ(0, system(("diff -r '" + reference + "' '" + drive + "/out'").c_str()));
}

TEST(NativeMain, PrintsEveryBoxAndTakesTheScriptedAnswers) {
    if (!FileExists(NativeStubPath()) || SfxbuildPath().empty()) GTEST_SKIP() << "sfxstub-native or sfxbuild not built";
    zipw::Archive zip = zipw::Build({{"a.txt", "new"}});
    BuiltImage image = BuildImage(zip.bytes, {"--folder", "C:\\out"});
    ASSERT_EQ(0, image.exitCode) << image.messages;
    std::string drive = image.folder + "/drive-c";
    mkdir(drive.c_str(), 0777);
    mkdir((drive + "/out").c_str(), 0777);
    WriteFileBytes(drive + "/out/a.txt", "old");

    RunResult run = RunCommand("'" + NativeStubPath() + "' --drive 'C=" + drive + "' --answer IDNO '" + image.imagePath +
                        "' -- -auto");
    EXPECT_EQ(0, run.exitCode);
    EXPECT_NE(std::string::npos, run.output.find("BOX Morvek Self-Extractor|")) << run.output;
    EXPECT_EQ("old", ReadFileBytes(drive + "/out/a.txt"));
}

// One row for each way a name used to get past the safety checks, each on
// the system it needs (its code page, Windows 98): nothing lands outside the
// destination or on a share, and a name that reaches a device is refused.
TEST(NativeMain, HostileNamesStayInsideOnEverySystem) {
    if (!FileExists(NativeStubPath()) || SfxbuildPath().empty()) GTEST_SKIP() << "sfxstub-native or sfxbuild not built";
    const std::string WINDOWS_98 = "0xC0000A04";
    struct Row {
        std::string system;  // runner options
        std::string name;
        uint16_t flags;
        std::string folder;  // the destination, on C: (the scratch folder)
        const char* lands;   // under the scratch folder, or null: refused
    } rows[] = {
        {"", "//evil/share/x.txt", 0, "\\", "evil/share/x.txt"},
        {"--code-page 949", "COM\xA9\xF6", 0, "C:\\out", nullptr},  // COM¹ on NT
        {"--code-page 932 --version " + WINDOWS_98, "x/aソ", 0x800, "C:\\out", "out/x/aソ"},
        {"--version " + WINDOWS_98, "sub/CLOCK$", 0, "C:\\out", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.system + " " + row.name);
        zipw::Entry entry;
        entry.name = row.name;
        entry.data = "hostile";
        entry.flags = row.flags;
        BuiltImage image = BuildImage(zipw::Build({entry}).bytes, {"--unchecked"});
        ASSERT_EQ(0, image.exitCode) << image.messages;
        std::string share = image.folder + "/evil-share";
        mkdir(share.c_str(), 0777);
        RunResult run = RunCommand("'" + NativeStubPath() + "' " + row.system + " --drive 'C=" + image.folder +
                                   "' --share 'evil\\share=" + share + "' '" + image.imagePath + "' -- -auto '" +
                                   row.folder + "'");
        // A refusal is a failure shown in a box: exit code 1.
        EXPECT_EQ(row.lands ? 0 : 1, run.exitCode) << run.output;
        EXPECT_EQ(0, system(("test -z \"$(ls -A '" + share + "')\"").c_str())) << "written on the share";
        if (row.lands) {
            EXPECT_EQ("", run.output);
            EXPECT_EQ("hostile", ReadFileBytes(image.folder + "/" + row.lands));
        } else {
            EXPECT_NE(std::string::npos, run.output.find("Unsafe file name in Zip")) << run.output;
            EXPECT_FALSE(FileExists(image.folder + "/out"));
        }
    }
}

}  // namespace
