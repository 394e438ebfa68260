// Installer mode: the program an image starts after a complete unzip, the
// exit code of every way a run can end, the arguments after "--", and the
// temporary folder that goes away without following a link.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "launch/launch_state.h"
#include "ui/main_dialog.h"
#include "ui/password_prompt.h"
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

// Every way a run ends, with the code a script sees, for a plain image and
// for an installer image side by side: an installer reports its own failures
// with the codes deployment tools read and hands its program's code on as it
// is (3 and 3010 included). A program only ever starts after a complete unzip.
TEST(InstallerMode, ExitCodeOfEveryOutcome) {
    const int NONE = -1;  // the outcome needs a program to run
    auto program = [](DWORD code) {
        return [code](SandboxRun&) { NativeSetProgram([code](const NativeShellRun&) { return code; }); };
    };
    const struct {
        const char* what;
        std::vector<std::string> options;  // besides --run for the installer
        bool damaged;
        std::string tail;
        std::function<void(SandboxRun&)> setUp;  // after Prepare
        int plainCode;
        int installerCode;
        bool started;     // the installer's program
        const char* box;  // a box that must be shown ("" none at all)
    } cases[] = {
        {"complete unzip, the program's own code", {}, false, "-AUTO C:\\Work\\Out", nullptr, EXIT_UNZIPPED, 7,
         true, ""},
        {"the program's code 0", {}, false, "-AUTO C:\\Work\\Out", program(0), NONE, 0, true, ""},
        {"the program's code 3, ours for a bad image", {}, false, "-AUTO C:\\Work\\Out", program(3), NONE, 3,
         true, ""},
        {"the program asks for a restart", {}, false, "-AUTO C:\\Work\\Out", program(3010), NONE, 3010, true, ""},
        {"damaged archive", {}, true, "-AUTO C:\\Work\\Out", nullptr, EXIT_FAILED, 1603, false, "Bad CRC"},
        {"damaged archive, temporary folder", {"--temp"}, true, "", nullptr, NONE, 1603, false, "Bad CRC"},
        {"startup message declined", {"--startup-message", STARTUP_TEXT, "--startup-ask"}, false,
         "-AUTO C:\\Work\\Out", [](SandboxRun&) { NativeQueueAnswer(IDNO); }, EXIT_CANCELLED, 1602, false,
         STARTUP_TEXT},
        {"overwrite question cancelled", {}, false, "-AUTO C:\\Work\\Out",
         [](SandboxRun& run) {
             run.WriteC("Work/Out/setup.exe", "older");
             NativeQueueAnswer(IDCANCEL);
         },
         EXIT_CANCELLED, 1602, false, "already exists"},
        {"dialog closed before unzipping", {}, false, "", nullptr, EXIT_CANCELLED, 1602, false, ""},
        {"the program cannot be started", {}, false, "-AUTO C:\\Work\\Out",
         [](SandboxRun&) { NativeSetShellExecuteError(ERROR_ACCESS_DENIED); }, NONE, 1603, true,
         "Could not start \"C:\\Work\\Out\\setup.exe\" (error 5)."},
        {"no shell to start it", {}, false, "-AUTO C:\\Work\\Out",
         [](SandboxRun&) { NativeSetShellExport("ShellExecuteExW", false); }, NONE, 1603, false, "Could not start"},
        {"elevation declined", {}, false, "-AUTO C:\\Work\\Out",
         [](SandboxRun&) { NativeSetShellExecuteError(ERROR_CANCELLED); }, NONE, 1602, true, ""},
        {"bad image", {"--bad-crc"}, false, "-AUTO C:\\Work\\Out", nullptr, EXIT_BAD_IMAGE, 1620, false,
         "header corrupt"},
        {"incomplete image", {"--incomplete"}, false, "-AUTO C:\\Work\\Out", nullptr, EXIT_BAD_IMAGE, 1620, false,
         "incomplete self-extractor"},
    };
    for (const auto& c : cases) {
        for (bool installer : {false, true}) {
            int expected = installer ? c.installerCode : c.plainCode;
            if (expected == NONE) continue;
            SCOPED_TRACE(std::string(c.what) + (installer ? ", installer image" : ", plain image"));
            std::vector<std::string> options = installer ? RunOptions(c.options) : c.options;
            if (!installer) options.insert(options.begin(), "--unchecked");
            SandboxRun run(Archive(c.damaged), options);
            ASSERT_TRUE(run.built) << run.image.messages;
            run.WriteC("Temp/keep.txt", "kept");
            run.Prepare(c.tail);
            NativeSetEnvironment("TMP", "C:\\Temp");
            NativeSetProgram([](const NativeShellRun&) { return DWORD{7}; });
            if (c.setUp) c.setUp(run);
            EXPECT_EQ(run.Execute(), expected);
            EXPECT_EQ(!NativeShellRuns().empty(), installer && c.started);
            if (*c.box) {
                EXPECT_NE(Boxes().find(c.box), std::string::npos) << Boxes();
            } else {
                EXPECT_EQ(Boxes(), "");
            }
            EXPECT_EQ(TempLeft(run), std::vector<std::string>{});
        }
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
// working folder, open to its user alone, and gone afterwards with what the
// program added. Links in it go as links: what they point to outside stays
// whole.
TEST(InstallerMode, TemporaryFolderGoesWithoutCrossingLinks) {
    SandboxRun run(Archive(), {"--run", "setup.exe", "--temp", "--folder", "C:\\Work\\Out"});
    ASSERT_TRUE(run.built) << run.image.messages;
    run.WriteC("Temp/keep.txt", "kept");
    run.WriteC("Work/Outside/precious.txt", "precious");
    run.WriteC("Work/lone.txt", "lone");
    run.Prepare("-AUTO C:\\Work\\Out");
    NativeSetEnvironment("TMP", "C:\\Temp");
    std::string during, security;
    struct stat folder = {};
    NativeSetProgram([&](const NativeShellRun& r) {
        during = r.hostDirectory;
        security = NativeFolderSecurity(r.hostDirectory);
        stat(r.hostDirectory.c_str(), &folder);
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
    // Open to the user who ran the image alone, and what is made in it too.
    EXPECT_EQ(security, "D:P(A;OICI;FA;;;" + NativeUserSid() + ")");
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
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

namespace {

// Replaces the run command the image holds by one of the same length that no
// option of the builder writes (the image is built without a header CRC).
void PatchRunCommand(SandboxRun& run, const std::string& from, const std::string& to) {
    ASSERT_EQ(from.size(), to.size());
    std::string bytes = ReadFileBytes(run.image.imagePath);
    size_t at = bytes.find(from + '\0');
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, from.size(), to);
    WriteFileBytes(run.image.imagePath, bytes);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// Only a plain name of a file inside the unzipped folder starts, whatever
// wrote the command: anything else is refused before anything is unzipped.
// A name of 1,000 characters is refused without a copy past a buffer.
TEST(InstallerMode, RunCommandIsAPlainNameInsideTheFolder) {
    const std::string placeholder = "\"setup.exe\" " + std::string(988, 'a');
    const struct {
        const char* what;
        std::string command;  // padded to the placeholder's length with blanks
        bool starts;
        const char* file;
    } cases[] = {
        {"climbing out", "\"..\\..\\windows\\system32\\cmd.exe\" /c echo", false, nullptr},
        {"climbing out inside", "\"tools\\..\\..\\x.exe\"", false, nullptr},
        {"a drive", "\"C:\\windows\\system32\\cmd.exe\"", false, nullptr},
        {"the drive's root", "\"\\windows\\cmd.exe\"", false, nullptr},
        {"a server", "\"\\\\server\\share\\x.exe\"", false, nullptr},
        {"a device", "\"tools/NUL.exe\"", false, nullptr},
        {"a name of 1,000 characters", Quoted(std::string(998, 'n')), false, nullptr},
        {"without quotes", "setup.exe /S", true, "C:\\Work\\Out\\setup.exe"},
        {"quoted, with blanks", "\"tools/set up.exe\" /S", true, "C:\\Work\\Out\\tools\\set up.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string zip = zipw::Build({{"setup.exe", "MZ"}, {"tools/set up.exe", "MZ"}}).bytes;
        SandboxRun run(zip, {"--no-crc", "--run", placeholder});
        ASSERT_TRUE(run.built) << run.image.messages;
        std::string command = c.command + std::string(placeholder.size() - c.command.size(), ' ');
        PatchRunCommand(run, placeholder, command);
        run.Prepare("-AUTO C:\\Work\\Out");
        if (c.starts) {
            EXPECT_EQ(run.Execute(), 0);
            ASSERT_EQ(NativeShellRuns().size(), 1u) << Boxes();
            EXPECT_EQ(NativeShellRuns()[0].file, c.file);
            continue;
        }
        EXPECT_EQ(run.Execute(), 1603);
        EXPECT_TRUE(NativeShellRuns().empty());
        EXPECT_NE(Boxes().find("Could not start \""), std::string::npos) << Boxes();
        EXPECT_NE(Boxes().find("(error 123)"), std::string::npos) << Boxes();
        EXPECT_FALSE(run.ExistsC("Work/Out"));
        EXPECT_EQ(run.ChangesOutside(), "");
    }
}

// A batch program gets what follows "--" as data: each argument in quotes of
// its own, so cmd.exe joins, redirects and escapes nothing; an argument that
// cmd.exe would still read (a quote, %, !, a line break) is refused, naming
// it, and nothing is unzipped or started. Other programs get it as it came.
TEST(InstallerMode, BatchProgramGetsPassedArgumentsAsData) {
    const struct {
        const char* what;
        const char* program;
        const char* passed;      // the command line after "--", in UTF-8
        const char* parameters;  // null: refused
        const char* refused;     // the argument the box names
    } cases[] = {
        {"commands and escapes", "run me.bat", "a&b \"c d\" e^f (g) |x>y", "/q \"a&b\" \"c d\" \"e^f\" \"(g)\" \"|x>y\"", nullptr},
        {"empty and quoted paths", "run me.bat", "\"\" \"C:\\Program Files\\x\\\\\" C:\\a\\b",
         "/q \"\" \"C:\\Program Files\\x\\\" \"C:\\a\\b\"", nullptr},
        {"upper case", "RUN.CMD", "x&y", "/q \"x&y\"", nullptr},
        {"a quote inside", "run me.bat", "ok \"x\\\" & calc & rem \\\"\"", nullptr, "\"x\\\""},
        {"a doubled quote", "run me.bat", "\"a\"\"b\"", nullptr, "\"a\"\"b\""},
        {"a percent sign", "run me.bat", "100% done", nullptr, "100%"},
        {"a variable", "run me.bat", "%PATH%", nullptr, "%PATH%"},
        {"delayed expansion", "run me.bat", "hi!", nullptr, "hi!"},
        {"a line break", "run me.bat", "\"a\nb\"", nullptr, "\"a\nb\""},
        {"not a batch program", "setup.exe", "a&b 100% \"x\\\"", "/q a&b 100% \"x\\\"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string zip = zipw::Build({{"setup.exe", "MZ"}, {"run me.bat", "@echo off"}, {"RUN.CMD", "@echo off"}}).bytes;
        SandboxRun run(zip, {"--run", Quoted(c.program) + " /q"});
        ASSERT_TRUE(run.built) << run.image.messages;
        run.Prepare();
        NativeSetCommandLineW((std::string("\"D:\\SETUP.EXE\" -AUTO C:\\Work\\Out -- ") + c.passed).c_str());
        if (c.parameters) {
            EXPECT_EQ(run.Execute(), 0);
            ASSERT_EQ(NativeShellRuns().size(), 1u) << Boxes();
            EXPECT_EQ(NativeShellRuns()[0].parameters, c.parameters);
            continue;
        }
        EXPECT_EQ(run.Execute(), 1603);
        EXPECT_TRUE(NativeShellRuns().empty());
        ASSERT_EQ(NativeBoxes().size(), 1u);
        EXPECT_EQ(NativeBoxes()[0].shown, std::string("The argument ") + c.refused +
                                               " cannot be passed safely to a batch program, so the program was "
                                               "not started.");
        EXPECT_FALSE(run.ExistsC("Work/Out"));
    }
}

// The program starts only as this run wrote it: a file of its name that the
// user kept (No to replacing it), or one the archive does not hold, never.
TEST(InstallerMode, OnlyAProgramThisRunWroteStarts) {
    std::string zip = zipw::Build({{"setup.exe", "MZ new"}, {"other.txt", "other"}}).bytes;
    const struct {
        const char* what;
        const char* command;  // as the image holds it, as long as "\"setup.exe\""
        int answer;           // to the question before setup.exe is replaced; 0: no question
        bool starts;
    } cases[] = {
        {"replaced", "\"setup.exe\"", IDYES, true},
        {"kept", "\"setup.exe\"", IDNO, false},
        {"not in the archive", "\"other.exe\"", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SandboxRun run(zip, {"--no-crc", "--run", "\"setup.exe\""});
        ASSERT_TRUE(run.built) << run.image.messages;
        PatchRunCommand(run, "\"setup.exe\"", c.command);
        run.WriteC("Work/Out/setup.exe", "MZ old");
        run.WriteC("Work/Out/other.exe", "MZ old");
        run.Prepare("-AUTO C:\\Work\\Out");
        if (c.answer) NativeQueueAnswer(c.answer);
        EXPECT_EQ(run.Execute(), c.starts ? 0 : 1603);
        EXPECT_EQ(NativeShellRuns().size(), c.starts ? 1u : 0u);
        if (!c.starts) {
            std::string name = c.command + 1;
            name.pop_back();
            EXPECT_NE(Boxes().find("\"C:\\Work\\Out\\" + name + "\" was not unzipped by this run"), std::string::npos)
                << Boxes();
        }
    }
}

// Without a folder of its own an installer proposes a new folder under the
// temporary folder, never that folder itself, whatever lies there.
TEST(InstallerMode, ProposesANewFolderUnderTheTemporaryFolder) {
    SandboxRun run(Archive(), {"--run", "setup.exe"});
    ASSERT_TRUE(run.built) << run.image.messages;
    run.WriteC("Temp/version.dll", "planted");
    run.Prepare("-AUTO");
    NativeSetEnvironment("TMP", "C:\\Temp");
    EXPECT_EQ(run.Execute(), 0);
    ASSERT_EQ(NativeShellRuns().size(), 1u) << Boxes();
    const std::string& folder = NativeShellRuns()[0].directory;
    EXPECT_EQ(folder.rfind("C:\\Temp\\sfx", 0), 0u) << folder;
    EXPECT_EQ(folder.size(), std::string("C:\\Temp\\sfx").size() + 16);
    EXPECT_TRUE(fs::exists(NativeShellRuns()[0].hostFile));
}

// The removal holds each entry by a handle before it looks inside: a folder
// swapped for a link, a junction or a mount point as the removal first opens
// it goes as that link, and one the removal holds cannot be swapped at all.
// Nothing outside the temporary folder changes, whichever way the system
// deletes through handles.
TEST(InstallerMode, RemovalNeverEntersALinkSwappedIn) {
    const struct {
        const char* what;
        const char* target;  // what the link points to (relative: from the link)
        bool whileHeld;      // the swap is tried once the removal is inside the folder
        bool disposition;    // SetFileInformationByHandle (Vista on), or delete-on-close before
    } cases[] = {
        {"symbolic link, at the first open", "../../../Work/Outside", false, true},
        {"junction, at the first open", "/c/Work/Outside", false, true},
        {"mount point, at the first open", "/e", false, true},
        {"symbolic link, while held", "../../../Work/Outside", true, true},
        {"mount point, while held", "/e", true, true},
        {"junction, at the first open, delete on close", "/c/Work/Outside", false, false},
        {"mount point, while held, delete on close", "/e", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SandboxRun run(Archive(), {"--run", "setup.exe", "--temp"});
        ASSERT_TRUE(run.built) << run.image.messages;
        run.WriteC("Temp/keep.txt", "kept");
        run.WriteC("Work/Outside/precious.txt", "precious");
        run.WriteC("Work/Outside/nested/deep.txt", "deep");
        run.WriteC("Work/Outside/locked.txt", "read-only");
        chmod((run.root + "/c/Work/Outside/locked.txt").c_str(), 0444);
        run.Prepare("");
        NativeSetEnvironment("TMP", "C:\\Temp");
        NativeSetKernelExport("SetFileInformationByHandle", c.disposition);
        std::string victim;
        NativeSetProgram([&](const NativeShellRun& r) {
            victim = r.hostDirectory + "/victim";
            fs::create_directories(victim + "/sub");
            std::ofstream(victim + "/inner.txt") << "inner";
            std::ofstream(victim + "/sub/deep.txt") << "deep";
            std::ofstream(victim + "/locked.txt") << "read-only";
            chmod((victim + "/locked.txt").c_str(), 0444);
            return DWORD{0};
        });
        std::string aside = MakeScratchFolder();
        bool swapped = false, refused = false;
        NativeSetPathHook([&](const std::string& path) {
            if (victim.empty() || swapped || refused || path != (c.whileHeld ? victim + "/*" : victim)) return;
            if (!NativeMoveAside(victim, aside + "/victim")) {
                refused = true;
                return;
            }
            std::string target = c.target[0] == '/' ? run.root + c.target : c.target;
            fs::create_directory_symlink(target, victim);
            swapped = true;
        });
        EXPECT_EQ(run.Execute(), 0);
        EXPECT_EQ(Boxes(), "");
        EXPECT_EQ(swapped, !c.whileHeld);
        EXPECT_EQ(refused, c.whileHeld);
        EXPECT_EQ(run.ChangesOutside(), "");
        EXPECT_EQ(TempLeft(run), std::vector<std::string>{});
        EXPECT_EQ(NativeOpenFileCount(), 0);
    }
}

// The temporary folder as the system holds it, in UTF-16: a profile named
// beyond the ANSI page is used as it is, never a look-alike of it, for names
// stored in either form.
TEST(InstallerMode, TemporaryFolderBeyondTheCodePage) {
    Entry utf8{"donn\xC3\xA9" "es/\xC3\xA9t\xC3\xA9.txt", "summer"};
    utf8.flags = 0x800;
    std::string zip = zipw::Build({{"setup.exe", "MZ"}, {"data/readme.txt", "read me"}, utf8}).bytes;
    SandboxRun run(zip, {"--run", "setup.exe", "--temp"});
    ASSERT_TRUE(run.built) << run.image.messages;
    run.WriteC("Users/\xC5\x81ukasz/Temp/keep.txt", "kept");
    run.Prepare("");
    NativeSetEnvironmentW("TMP", "C:\\Users\\\xC5\x81ukasz\\Temp");
    std::vector<std::string> unzipped;
    NativeSetProgram([&](const NativeShellRun& r) {
        for (const auto& e : fs::recursive_directory_iterator(r.hostDirectory))
            if (e.is_regular_file()) unzipped.push_back(fs::relative(e.path(), r.hostDirectory).string());
        return DWORD{7};
    });
    EXPECT_EQ(run.Execute(), 7) << Boxes();
    ASSERT_EQ(NativeShellRuns().size(), 1u) << Boxes();
    EXPECT_EQ(NativeShellRuns()[0].directory.rfind("C:\\Users\\\xC5\x81ukasz\\Temp\\sfx", 0), 0u)
        << NativeShellRuns()[0].directory;
    std::sort(unzipped.begin(), unzipped.end());
    EXPECT_EQ(unzipped, (std::vector<std::string>{"data/readme.txt", "donn\xC3\xA9" "es/\xC3\xA9t\xC3\xA9.txt",
                                                  "setup.exe"}));
    std::vector<std::string> users;
    for (const auto& e : fs::directory_iterator(run.root + "/c/Users")) users.push_back(e.path().filename().string());
    EXPECT_EQ(users, std::vector<std::string>{"\xC5\x81ukasz"});
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(run.root + "/c/Users/\xC5\x81ukasz/Temp"))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"keep.txt"});
}

// -SILENT shows no window and no box at any moment: every question takes its
// safe answer and every failure ends the run with its code. -LOG, with or
// without it, gets a line per entry, per failure (its box's text), the
// program's command line and the exit code, appended in UTF-8.
TEST(InstallerMode, SilentRunsShowNothingAndLogWhatHappened) {
    const struct {
        const char* what;
        std::vector<std::string> options;
        bool damaged;
        std::string tail;
        std::function<void(SandboxRun&)> setUp;
        int exitCode;
        bool started;
        std::vector<std::string> logged;
    } cases[] = {
        {"temporary folder", {"--run", "setup.exe /S", "--temp"}, false, "-SILENT -LOG C:\\Work\\run.log", nullptr,
         7, true,
         {"Unzipped C:\\Temp\\sfx", "\\setup.exe\r\n", "\\data\\readme.txt\r\n", "\\data\\big.txt\r\n",
          "Running \"C:\\Temp\\sfx", "\\setup.exe\" /S\r\n", "Exit code 7\r\n"}},
        {"switches in the other order, a folder", RunOptions(), false,
         "-LOG \"C:\\Work\\run.log\" /silent C:\\Work\\Out", nullptr, 7, true,
         {"Unzipped C:\\Work\\Out\\data\\big.txt\r\n", "Exit code 7\r\n"}},
        {"damaged archive", {"--run", "setup.exe", "--temp"}, true, "-SILENT -LOG C:\\Work\\run.log", nullptr, 1603,
         false, {"Bad CRC", "Exit code 1603\r\n"}},
        {"damaged image", RunOptions({"--bad-crc"}), false, "-SILENT C:\\Work\\Out -LOG C:\\Work\\run.log", nullptr,
         1620, false, {"header corrupt", "Exit code 1620\r\n"}},
        {"the program cannot be started", RunOptions(), false, "-SILENT C:\\Work\\Out -LOG C:\\Work\\run.log",
         [](SandboxRun&) { NativeSetShellExecuteError(ERROR_FILE_NOT_FOUND); }, 1603, true,
         {"Could not start \"C:\\Work\\Out\\setup.exe\" (error 2).\r\n", "Exit code 1603\r\n"}},
        {"a startup question takes its default", RunOptions({"--startup-message", STARTUP_TEXT, "--startup-ask"}),
         false, "-SILENT C:\\Work\\Out -LOG C:\\Work\\run.log", nullptr, 7, true, {"Exit code 7\r\n"}},
        {"an existing file stays", RunOptions(), false, "-SILENT C:\\Work\\Out -LOG C:\\Work\\run.log",
         [](SandboxRun& run) { run.WriteC("Work/Out/data/readme.txt", "older"); }, 7, true, {"Exit code 7\r\n"}},
        {"no folder to unzip to", RunOptions(), false, "-SILENT -LOG C:\\Work\\run.log", nullptr, 1603, false,
         {"No folder specified.\r\n", "Exit code 1603\r\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SandboxRun run(Archive(c.damaged), c.options);
        ASSERT_TRUE(run.built) << run.image.messages;
        run.WriteC("Temp/keep.txt", "kept");
        run.WriteC("Work/run.log", "an earlier run\r\n");
        run.Prepare(c.tail);
        NativeSetEnvironment("TMP", "C:\\Temp");
        NativeSetProgram([](const NativeShellRun&) { return DWORD{7}; });
        if (c.setUp) c.setUp(run);
        EXPECT_EQ(run.Execute(), c.exitCode);
        EXPECT_EQ(!NativeShellRuns().empty(), c.started);
        EXPECT_EQ(NativeBoxes().size(), 0u) << Boxes();
        EXPECT_EQ(NativeDialogs().size(), 0u);
        EXPECT_EQ(NativeLiveWindowCount(), 0);
        std::string log = run.ReadC("Work/run.log");
        EXPECT_EQ(log.rfind("an earlier run\r\n", 0), 0u) << log;
        for (const std::string& line : c.logged) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        EXPECT_EQ(TempLeft(run), std::vector<std::string>{});
        // The overwrite question's answer: the file that was there stays.
        if (run.ExistsC("Work/Out/data/readme.txt") && c.setUp && c.exitCode == 7) {
            EXPECT_EQ(run.ReadC("Work/Out/data/readme.txt"), "older");
        }
    }
}

// Without -SILENT the boxes show as always, and the log has their texts too;
// a plain image logs as well, with its own codes.
TEST(InstallerMode, LogWithoutSilentKeepsTheBoxes) {
    SandboxRun run(Archive(true), {"--unchecked"});
    ASSERT_TRUE(run.built) << run.image.messages;
    run.Prepare("-AUTO C:\\Work\\Out -LOG C:\\Work\\run.log");
    EXPECT_EQ(run.Execute(), EXIT_FAILED);
    EXPECT_NE(Boxes().find("Bad CRC"), std::string::npos) << Boxes();
    std::string log = run.ReadC("Work/run.log");
    EXPECT_NE(log.find("Unzipped C:\\Work\\Out\\setup.exe\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Bad CRC"), std::string::npos) << log;
    EXPECT_NE(log.find("Exit code 1\r\n"), std::string::npos) << log;
}

namespace {

std::vector<int> ChildIds(HWND dialog) {
    std::vector<int> ids;
    for (HWND child : NativeChildren(dialog)) {
        NativeWindowInfo info;
        if (NativeWindowInfoOf(child, &info)) ids.push_back(info.id);
    }
    return ids;
}

}  // namespace

// An installer's windows are the author's: with --temp a progress window of
// its own (the title, what is prepared, the meter, Cancel), without it the
// main dialog with the title and none of our buttons; its boxes have the
// title as their caption. A plain image keeps ours.
TEST(InstallerMode, WindowsAndBoxesCarryTheAuthorsTitle) {
    const std::string title = "Tool \xC3\x9C" "bersetzer";  // shown in UTF-8
    {
        SCOPED_TRACE("progress window");
        SandboxRun run(Archive(true), {"--unchecked", "--run", "setup.exe", "--temp", "--title", title});
        ASSERT_TRUE(run.built) << run.image.messages;
        run.WriteC("Temp/keep.txt", "kept");
        run.Prepare("");
        NativeSetEnvironment("TMP", "C:\\Temp");
        std::string line, caption;
        std::vector<int> ids;
        bool meterShown = false;
        NativeSetBoxHandler([&](const BoxRecord& box) {
            HWND window = box.owner;
            NativeWindowInfo info;
            if (NativeWindowInfoOf(window, &info)) caption = info.shown;
            if (NativeWindowInfoOf(GetDlgItem(window, IDC_INTRO_TEXT), &info)) line = info.shown;
            if (NativeWindowInfoOf(GetDlgItem(window, IDC_METER), &info)) meterShown = info.visible;
            ids = ChildIds(window);
            return 0;
        });
        EXPECT_EQ(run.Execute(), 1603);
        ASSERT_EQ(NativeDialogs().size(), 1u) << Boxes();
        EXPECT_EQ(caption, title);
        ASSERT_EQ(NativeBoxes().size(), 1u);
        EXPECT_EQ(NativeBoxes()[0].caption, title);
        EXPECT_NE(NativeBoxes()[0].shown.find("Bad CRC"), std::string::npos);
        EXPECT_EQ(NativeBoxes()[0].owner, NativeDialogs()[0].dialog);
        EXPECT_EQ(ids, std::vector<int>({IDC_INTRO_TEXT, IDC_METER, IDCANCEL}));
        EXPECT_EQ(line, "Preparing " + title + "...");
        EXPECT_TRUE(meterShown);
        EXPECT_EQ(TempLeft(run), std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("main dialog");
        SandboxRun run(Archive(), {"--unchecked", "--run", "setup.exe", "--product-name", "Tool"});
        ASSERT_TRUE(run.built) << run.image.messages;
        run.Prepare("");
        std::vector<int> ids;
        std::string caption;
        NativeQueueDialogEvent(NativeCall([&](HWND dialog) {
            ids = ChildIds(dialog);
            NativeWindowInfo info;
            if (NativeWindowInfoOf(dialog, &info)) caption = info.shown;
        }));
        EXPECT_EQ(run.Execute(), 1602);
        ASSERT_EQ(NativeDialogs().size(), 1u);
        EXPECT_EQ(caption, "Tool");
        for (int ours : {IDC_RUN_ARCHIVER, IDC_ABOUT, IDC_HELP_BUTTON})
            EXPECT_EQ(std::count(ids.begin(), ids.end(), ours), 0) << ours;
        EXPECT_EQ(std::count(ids.begin(), ids.end(), IDC_FOLDER_EDIT), 1);
    }
    {
        SCOPED_TRACE("plain image");
        SandboxRun run(Archive(true), {"--unchecked", "--product-name", "Tool"});
        ASSERT_TRUE(run.built) << run.image.messages;
        EXPECT_EQ(run.Run(), EXIT_FAILED);
        ASSERT_EQ(NativeBoxes().size(), 1u);
        EXPECT_EQ(NativeBoxes()[0].caption, "Morvek Self-Extractor");
    }
}

// A wrong password brings the prompt back, saying so, three prompts in all;
// Cancel at a prompt of an installer, or of an automatic run, ends the run
// as the user's no, with nothing started and no main dialog left open.
TEST(InstallerMode, PasswordTriesAndCancel) {
    const std::string secret = "right horse";
    auto encrypted = [&](const char* name, const char* data, int aesStrength) {
        zipw::Entry entry{name, data};
        entry.password = secret;
        entry.aesStrength = aesStrength;
        return entry;
    };
    // The traditional cipher, and AES-256, whose record must outlive the
    // prompt that comes back.
    auto zipOf = [&](int aes) {
        return zipw::Build({encrypted("setup.exe", "MZ stand-in", aes), encrypted("readme.txt", "read me", aes)})
            .bytes;
    };
    const struct {
        const char* what;
        std::vector<std::string> options;
        std::string tail;
        std::vector<const char*> typed;  // null: Cancel
        int exitCode;
        const char* box;  // "" none
        int aes = 0;      // AES strength of the entries, 0 for the traditional cipher
    } cases[] = {
        {"wrong, then right", RunOptions({"--ask-password", "--temp"}), "", {"wrong", secret.c_str()}, 7, ""},
        {"AES: wrong, then right", RunOptions({"--ask-password", "--temp"}), "", {"wrong", secret.c_str()}, 7, "",
         3},
        {"three wrong", RunOptions({"--ask-password", "--temp"}), "", {"one", "two", "three"}, 1603,
         "Incorrect password specified"},
        {"cancel at the first prompt", RunOptions({"--ask-password", "--temp"}), "", {nullptr}, 1602, ""},
        {"cancel at the second prompt", RunOptions({"--ask-password", "--temp"}), "", {"wrong", nullptr}, 1602, ""},
        {"cancel in the main dialog of an installer", RunOptions({"--ask-password"}), "-AUTO C:\\Work\\Out",
         {nullptr}, 1602, ""},
        {"cancel in automatic mode, a plain image", {"--unchecked", "--ask-password"}, "-AUTO C:\\Work\\Out",
         {nullptr}, EXIT_CANCELLED, ""},
        {"three wrong, a plain image", {"--unchecked", "--ask-password"}, "-AUTO C:\\Work\\Out",
         {"one", "two", "three"}, EXIT_FAILED, "Incorrect password specified"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SandboxRun run(zipOf(c.aes), c.options);
        ASSERT_TRUE(run.built) << run.image.messages;
        run.WriteC("Temp/keep.txt", "kept");
        run.Prepare(c.tail);
        NativeSetEnvironment("TMP", "C:\\Temp");
        NativeSetProgram([](const NativeShellRun&) { return DWORD{7}; });
        for (const char* text : c.typed) {
            if (text) NativeQueueDialogEvent(NativeTypeText(IDC_PASSWORD, text));
            NativeQueueDialogEvent(NativeCommand(text ? IDOK : IDCANCEL));
        }
        EXPECT_EQ(run.Execute(), c.exitCode);
        // Every answer was taken by a prompt: as many prompts as answers.
        EXPECT_EQ(NativePendingDialogEvents(), 0);
        EXPECT_EQ(NativeDialogs().size(), c.typed.size() + 1);
        EXPECT_EQ(!NativeShellRuns().empty(), c.exitCode == 7);
        if (*c.box) {
            EXPECT_NE(Boxes().find(c.box), std::string::npos) << Boxes();
        } else {
            EXPECT_EQ(Boxes(), "");
        }
        EXPECT_EQ(TempLeft(run), std::vector<std::string>{});
    }
}
