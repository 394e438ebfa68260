// Installer mode: the program an image starts after a complete unzip, the
// exit code of every way a run can end, the arguments after "--", and the
// temporary folder that goes away without following a link.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "launch/launch_state.h"
#include "native_control.h"
#include "support/sandbox_run.h"
#include "support/zip_writer.h"

namespace fs = std::filesystem;

namespace {

using zipw::Entry;

const char STARTUP_TEXT[] = "Install the tool now?";

std::string Archive(bool damaged = false) {
    Entry data{"data/big.txt", std::string(3000, 'x'), 8};
    if (damaged) data.crc = 0x12345678;
    return zipw::Build({{"setup.exe", "MZ stand-in"}, {"data/readme.txt", "read me"}, data}).bytes;
}

std::vector<std::string> RunOptions(std::vector<std::string> more = {}) {
    std::vector<std::string> options = {"--unchecked", "--run", "setup.exe /S \"two words\""};
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

std::string Boxes() {
    std::string all;
    for (const auto& box : NativeBoxes()) all += "[" + box.text + "]";
    return all;
}

// The temporary folders under C:\Temp left after a run.
std::vector<std::string> TempLeft(const SandboxRun& run) {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(run.root + "/c/Temp"))
        if (e.path().filename() != "keep.txt") left.push_back(e.path().filename().string());
    return left;
}

}  // namespace

// Every way a run ends, with the code a script sees. A program only ever
// starts after a complete unzip.
TEST(InstallerMode, ExitCodeOfEveryOutcome) {
    const struct {
        const char* what;
        std::vector<std::string> options;
        bool damaged;
        std::string tail;
        std::function<void(SandboxRun&)> setUp;  // after Prepare
        int exitCode;
        bool started;
        const char* box;  // a box that must be shown ("" none at all)
    } cases[] = {
        {"unzip only", {"--unchecked"}, false, "-AUTO C:\\Work\\Out", nullptr, EXIT_UNZIPPED, false, ""},
        {"the program's own code", RunOptions(), false, "-AUTO C:\\Work\\Out", nullptr, 7, true, ""},
        {"the program's code 0", RunOptions(), false, "-AUTO C:\\Work\\Out",
         [](SandboxRun&) { NativeSetProgram([](const NativeShellRun&) { return DWORD{0}; }); }, 0, true, ""},
        {"damaged archive", RunOptions(), true, "-AUTO C:\\Work\\Out", nullptr, EXIT_FAILED, false,
         "Bad CRC"},
        {"damaged archive, temporary folder", RunOptions({"--temp"}), true, "", nullptr, EXIT_FAILED, false,
         "Bad CRC"},
        {"startup message declined", RunOptions({"--startup-message", STARTUP_TEXT, "--startup-ask"}), false,
         "-AUTO C:\\Work\\Out", [](SandboxRun&) { NativeQueueAnswer(IDNO); }, EXIT_CANCELLED, false,
         STARTUP_TEXT},
        {"overwrite question cancelled", RunOptions(), false, "-AUTO C:\\Work\\Out",
         [](SandboxRun& run) {
             run.WriteC("Work/Out/setup.exe", "older");
             NativeQueueAnswer(IDCANCEL);
         },
         EXIT_CANCELLED, false, "already exists"},
        {"dialog closed before unzipping", RunOptions(), false, "", nullptr, EXIT_CANCELLED, false, ""},
        {"the program cannot be started", RunOptions(), false, "-AUTO C:\\Work\\Out",
         [](SandboxRun&) { NativeSetShellExecuteError(ERROR_ACCESS_DENIED); }, EXIT_NOT_STARTED, true,
         "Could not start \"C:\\Work\\Out\\setup.exe\" (error 5)."},
        {"no shell to start it", RunOptions(), false, "-AUTO C:\\Work\\Out",
         [](SandboxRun&) { NativeSetShellExport("ShellExecuteExW", false); }, EXIT_NOT_STARTED, false,
         "Could not start"},
        {"elevation declined", RunOptions(), false, "-AUTO C:\\Work\\Out",
         [](SandboxRun&) { NativeSetShellExecuteError(ERROR_CANCELLED); }, EXIT_CANCELLED, true, ""},
        {"bad image", RunOptions({"--bad-crc"}), false, "-AUTO C:\\Work\\Out", nullptr, EXIT_BAD_IMAGE, false,
         "header corrupt"},
        {"incomplete image", RunOptions({"--incomplete"}), false, "-AUTO C:\\Work\\Out", nullptr, EXIT_BAD_IMAGE,
         false, "incomplete self-extractor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SandboxRun run(Archive(c.damaged), c.options);
        ASSERT_TRUE(run.built) << run.image.messages;
        run.WriteC("Temp/keep.txt", "kept");
        run.Prepare(c.tail);
        NativeSetEnvironment("TMP", "C:\\Temp");
        NativeSetProgram([](const NativeShellRun&) { return DWORD{7}; });
        if (c.setUp) c.setUp(run);
        EXPECT_EQ(run.Execute(), c.exitCode);
        EXPECT_EQ(!NativeShellRuns().empty(), c.started);
        if (*c.box) {
            EXPECT_NE(Boxes().find(c.box), std::string::npos) << Boxes();
        } else {
            EXPECT_EQ(Boxes(), "");
        }
        EXPECT_EQ(TempLeft(run), std::vector<std::string>{});
    }
}

// The program starts by its full path in the unzipped folder, which is its
// working folder, through the shell's call that waits for its process; the
// author's arguments and those after "--" reach it whole.
TEST(InstallerMode, ProgramGetsItsPathFolderAndArguments) {
    const struct {
        const char* what;
        const char* run;
        const char* tail;  // the command line after the image, in UTF-8
        const char* directory;
        const char* file;
        const char* parameters;
    } cases[] = {
        {"no arguments", "setup.exe", "-AUTO C:\\Work\\Out", "C:\\Work\\Out", "C:\\Work\\Out\\setup.exe", ""},
        // Relative to the image's folder, as everything the image unzips.
        {"relative folder", "setup.exe", "-AUTO Work\\Out", "D:\\Work\\Out", "D:\\Work\\Out\\setup.exe", ""},
        {"quoted name, spaces", "\"tools/set up.exe\" /D=\"C:\\Program Files\\Tool\" /S",
         "-AUTO \"C:\\Work\\Out\"", "C:\\Work\\Out", "C:\\Work\\Out\\tools\\set up.exe",
         "/D=\"C:\\Program Files\\Tool\" /S"},
        {"passed through", "setup.exe /S", "-AUTO C:\\Work\\Out -- /log \"C:\\a b.txt\" --x", "C:\\Work\\Out",
         "C:\\Work\\Out\\setup.exe", "/S /log \"C:\\a b.txt\" --x"},
        {"only passed through", "setup.exe", "-- /quiet", "C:\\Work\\Out", "C:\\Work\\Out\\setup.exe", "/quiet"},
        {"beyond the code page", "setup.exe /lang=Übersetzer", "-AUTO C:\\Work\\Out -- /name=日本語 Ωmega",
         "C:\\Work\\Out", "C:\\Work\\Out\\setup.exe", "/lang=Übersetzer /name=日本語 Ωmega"},
        {"a -- inside a quoted folder is the folder's", "setup.exe", "-AUTO \"C:\\Work\\Out -- x\"",
         "C:\\Work\\Out -- x", "C:\\Work\\Out -- x\\setup.exe", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string zip = zipw::Build({{"setup.exe", "MZ"}, {"tools/set up.exe", "MZ"}}).bytes;
        SandboxRun run(zip, {"--auto", "--folder", "C:\\Work\\Out", "--run", c.run});
        ASSERT_TRUE(run.built) << run.image.messages;
        run.Prepare();
        NativeSetCommandLineW((std::string("\"D:\\SETUP.EXE\" ") + c.tail).c_str());
        std::string folderSeen;
        NativeSetProgram([&](const NativeShellRun& r) {
            folderSeen = r.hostDirectory;
            return DWORD{7};
        });
        EXPECT_EQ(run.Execute(), 7);
        ASSERT_EQ(NativeShellRuns().size(), 1u) << Boxes();
        const NativeShellRun& r = NativeShellRuns()[0];
        EXPECT_TRUE(r.wide);
        EXPECT_EQ(r.file, c.file);
        EXPECT_EQ(r.parameters, c.parameters);
        EXPECT_EQ(r.directory, c.directory);
        EXPECT_EQ(r.verb, "");
        EXPECT_EQ(r.owner, nullptr);
        EXPECT_EQ(r.show, SW_SHOWNORMAL);
        EXPECT_EQ(r.mask & (SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI), ULONG(SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI));
        EXPECT_TRUE(r.found);
        EXPECT_FALSE(folderSeen.empty());
        EXPECT_EQ(Boxes(), "");  // no success box before the program
        EXPECT_EQ(NativeOpenFileCount(), 0);  // the image is not held open
    }
}

// The temporary folder: new, unzipped into without a question, the program's
// working folder, and gone afterwards with what the program added. Links in
// it go as links: what they point to outside stays whole.
TEST(InstallerMode, TemporaryFolderGoesWithoutCrossingLinks) {
    SandboxRun run(Archive(), {"--run", "setup.exe", "--temp", "--folder", "C:\\Work\\Out"});
    ASSERT_TRUE(run.built) << run.image.messages;
    run.WriteC("Temp/keep.txt", "kept");
    run.WriteC("Work/Outside/precious.txt", "precious");
    run.WriteC("Work/lone.txt", "lone");
    run.Prepare("-AUTO C:\\Work\\Out");
    NativeSetEnvironment("TMP", "C:\\Temp");
    std::string during;
    NativeSetProgram([&](const NativeShellRun& r) {
        during = r.hostDirectory;
        fs::path here(r.hostDirectory);
        fs::create_directories(here / "made" / "deeper");
        std::ofstream(here / "made" / "deeper" / "log.txt") << "log";
        std::ofstream(here / "locked.txt") << "read-only";
        chmod((here / "locked.txt").c_str(), 0444);
        fs::create_directory_symlink(run.root + "/c/Work/Outside", here / "junction");
        fs::create_directory_symlink(run.root + "/c/Work/Outside", here / "made" / "deeper" / "link");
        fs::create_symlink(run.root + "/c/Work/lone.txt", here / "file-link.txt");
        fs::create_symlink(run.root + "/c/nowhere", here / "dangling");
        return DWORD{7};
    });
    EXPECT_EQ(run.Execute(), 7);
    EXPECT_EQ(Boxes(), "");
    // Under C:\Temp, in a folder of its own with the archive in it.
    ASSERT_EQ(NativeShellRuns().size(), 1u);
    EXPECT_EQ(NativeShellRuns()[0].directory.rfind("C:\\Temp\\sfx", 0), 0u) << NativeShellRuns()[0].directory;
    EXPECT_EQ(NativeShellRuns()[0].directory.size(), std::string("C:\\Temp\\sfx").size() + 16);
    EXPECT_EQ(NativeShellRuns()[0].file, NativeShellRuns()[0].directory + "\\setup.exe");
    EXPECT_FALSE(during.empty());
    EXPECT_FALSE(fs::exists(during));
    EXPECT_EQ(TempLeft(run), std::vector<std::string>{});
    EXPECT_EQ(run.ReadC("Work/Outside/precious.txt"), "precious");
    EXPECT_EQ(run.ReadC("Work/lone.txt"), "lone");
    // Nothing else was touched: not the folder of -AUTO, not the bystanders.
    EXPECT_FALSE(run.ExistsC("Work/Out"));
    EXPECT_EQ(run.ChangesOutside(), "");
}

// A file the program's children still hold stays, silently, with the folders
// on its way; the program's exit code still stands.
TEST(InstallerMode, WhatIsInUseStaysWithoutABox) {
    SandboxRun run(Archive(), {"--run", "setup.exe", "--temp"});
    ASSERT_TRUE(run.built) << run.image.messages;
    run.WriteC("Temp/keep.txt", "kept");
    run.Prepare("");
    NativeSetEnvironment("TMP", "C:\\Temp");
    HFILE held = HFILE_ERROR;
    NativeSetProgram([&](const NativeShellRun& r) {
        std::string path = r.directory + "\\data\\readme.txt";
        held = _lopen(path.c_str(), OF_READ);
        return DWORD{3010};
    });
    EXPECT_EQ(run.Execute(), 3010);
    ASSERT_NE(held, HFILE_ERROR);
    EXPECT_EQ(Boxes(), "");
    std::vector<std::string> left = TempLeft(run);
    ASSERT_EQ(left.size(), 1u);
    std::string folder = run.root + "/c/Temp/" + left[0];
    EXPECT_TRUE(fs::exists(folder + "/data/readme.txt"));
    EXPECT_FALSE(fs::exists(folder + "/setup.exe"));
    EXPECT_FALSE(fs::exists(folder + "/data/big.txt"));
    _lclose(held);
}

// "--" is a word of its own, outside quotes; what follows is the program's
// and never a switch of the image.
TEST(InstallerMode, PassThroughIsCutFromTheSwitches) {
    const struct {
        const char* tail;
        const char* ours;
        const char* passed;  // null: none
    } cases[] = {
        {" -AUTO -- /quiet", " -AUTO", "/quiet"},
        {" -AUTO C:\\out -- a \"b c\" -- d", " -AUTO C:\\out", "a \"b c\" -- d"},
        {" -- -AUTO", "", "-AUTO"},
        {"--  x", "", "x"},
        {" -AUTO \"C:\\a -- b\"", " -AUTO \"C:\\a -- b\"", nullptr},
        {" -AUTO C:\\x--y --z", " -AUTO C:\\x--y --z", nullptr},
        {" -AUTO --", " -AUTO", nullptr},
        {" -info -- -noauto", " -info", "-noauto"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        std::string tail = c.tail;
        char* passed = SplitPassThrough(&tail[0]);
        EXPECT_STREQ(tail.c_str(), c.ours);
        if (c.passed) {
            EXPECT_STREQ(passed, c.passed);
        } else {
            EXPECT_EQ(passed, nullptr);
        }
    }
}
