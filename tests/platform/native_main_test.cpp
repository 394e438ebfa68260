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

}  // namespace
