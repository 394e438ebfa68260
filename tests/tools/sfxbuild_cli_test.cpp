// The builder as a command-line tool: the messages and exit codes of the
// cases users meet, help by task, what a build prints (summary, --quiet,
// --verbose, --json, the progress line on a terminal), --describe's listing
// and data checks, and branded images that do not depend on the output's name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/builder_commands.h"
#include "support/host_tools.h"
#include "support/image_builder.h"

namespace fs = std::filesystem;

namespace {

// Skips unless sfxbuild exists and NativeRunner's path is executable; access with X_OK returns 0
// only then.
#define REQUIRE_BUILDER()                                                      \
    if (SfxbuildPath().empty() || access(NativeRunner().c_str(), X_OK) != 0) \
    GTEST_SKIP() << "no sfxbuild or sfxstub-native in this build"

void WriteFile(const std::string& path, const std::string& bytes)
{
    // Creates any missing parent folders first; the write then replaces any earlier file.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Replaces every occurrence, searching from the start each time: with field "{s}" and value "/t",
// "{s}/a/{s}" becomes "/t/a//t".
std::string Replaced(std::string text, const std::string& field, const std::string& value)
{
    for (size_t at; (at = text.find(field)) != std::string::npos;)
        text.replace(at, field.size(), value);
    return text;
}

// A small tree: a text that deflates, bytes that do not, an empty folder.
std::string SampleTree(const std::string& scratch)
{
    std::string source = scratch + "/source";
    std::string text;
    // 400 numbered lines, roughly 9 KB of repeated words, deflate well; the verbose test expects
    // "deflate" for readme.txt.
    for (int i = 0; i < 400; ++i)
        text += "line " + std::to_string(i) + " of the read-me\n";
    WriteFile(source + "/readme.txt", text);
    // The fixed seed gives the same 5000 bytes on every run. Each char keeps the low 8 bits of a
    // 32-bit draw, so the file does not compress, and the verbose test expects it stored.
    std::mt19937 random(7);
    std::string noise(5000, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    WriteFile(source + "/data/noise.bin", noise);
    // The empty folder becomes an entry of its own, making the tree's three entries.
    fs::create_directories(source + "/empty");
    return source;
}

// The builder's standard output alone, its standard error thrown away.
Command StandardOutput(const std::vector<std::string>& words)
{
    // Each word is shell-quoted and the line run by sh -c with 2>/dev/null appended, so only the
    // builder's standard output comes back.
    std::string line;
    for (const std::string& word : words)
        line += ShellQuoted(word) + " ";
    return RunCommand({"sh", "-c", line + "2>/dev/null"});
}

// A JSON document checked by Python: the expression must hold.
bool JsonHolds(const std::string& document, const std::string& expression)
{
    std::string scratch = MakeScratchFolder();
    WriteFile(scratch + "/doc.json", document);
    // Python loads the file as d and exits 0 only when the expression is true. Bad JSON or an
    // exception in the expression exits non-zero and counts as false.
    return RunCommand({"python3", "-c", "import json, sys\nd = json.load(open(sys.argv[1]))\nsys.exit(0 if (" +
                                            expression + ") else 1)",
                       scratch + "/doc.json"})
               .exitCode == 0;
}

TEST(SfxbuildMessages, SayWhatWentWrongWhereAndWhatToDo)
{
    REQUIRE_BUILDER();
    std::string s = MakeScratchFolder();
    std::string source = SampleTree(s);
    WriteFile(s + "/app/launch.bat", "@echo off\n");
    // Zips the sample tree's contents into app.zip beside it: a plain ZIP archive for the
    // --describe case.
    RunCommand({"sh", "-c", "cd " + ShellQuoted(source) + " && zip -q -r ../app.zip ."});
    // {s}: the scratch folder. The builder gets --stub first.
    const struct {
        const char* label;
        std::vector<std::string> arguments;
        // Exit codes seen here: 1 for refused inputs, 2 for a wrong command line, 3 when the
        // output cannot be written.
        int exitCode;
        std::vector<std::string> said;
        // Text that must not appear; an empty string skips that check.
        const char* notSaid;
    } cases[] = {
        {"--describe on a ZIP archive", {"--describe", "{s}/app.zip"}, 1,
         {"'{s}/app.zip' is no self-extractor", "a ZIP archive; sfxbuild '{s}/app.zip' OUT.exe makes an image"},
         "MZ header"},
        {"--describe on a program without an archive", {"--describe", "{stub}"}, 1,
         {"is a program but no self-extractor: it has no _morvek_ section"}, "FAILED"},
        {"a file version that is no version", {"--file-version", "2.1.x", "{s}/source", "{s}/out.exe"}, 2,
         {"--file-version '2.1.x' is not a version: give up to four numbers", "as 2.1 or 2.1.0.7"},
         "give --file-version"},
        {"--run with no program and --temp", {"--run", "", "--temp", "{s}/source", "{s}/out.exe"}, 2,
         {"--run '' names no program", "as --run \"setup.exe /S\""}, "--temp needs --run"},
        {"--temp without --run", {"--temp", "{s}/source", "{s}/out.exe"}, 2, {"--temp needs --run"}, ""},
        {"--run naming the folder given as a source", {"--run", "app/launch.bat", "{s}/app", "{s}/out.exe"}, 1,
         {"'app/launch.bat' is not a file in the archive", "a folder's contents go in at the top",
          "give --run 'launch.bat', or --prefix 'app/'"},
         ""},
        {"--run naming nothing there", {"--run", "setup.exe", "{s}/source", "{s}/out.exe"}, 1,
         {"'setup.exe' is not a file in the archive", "sfxbuild --verbose lists the names"}, ""},
        {"an output in a missing folder", {"{s}/source", "{s}/missing/out.exe"}, 3,
         {"cannot write '{s}/missing/out.exe': there is no folder '{s}/missing'; create it first"}, "sfxbuild-tmp"},
        {"a folder as the output", {"{s}/source", "{s}/app"}, 3, {"cannot write '{s}/app': it is a folder"}, ""},
        {"a stub that is none", {"--stub", "{s}/app/launch.bat", "{s}/source", "{s}/out.exe"}, 1,
         {"cannot build on '{s}/app/launch.bat'", "give the product stub (sfxstub.exe) with --stub"}, ""},
        {"a source that does not exist", {"{s}/nothing", "{s}/out.exe"}, 1, {"{s}/nothing"}, ""},
        {"no output name", {"{s}/source"}, 2, {"need at least a source and an output name"}, ""},
        {"an unknown option", {"--frobnicate", "{s}/source", "{s}/out.exe"}, 2, {"unknown option '--frobnicate'"}, ""},
        {"--describe with more names", {"--describe", "{s}/app.zip", "{s}/out.exe"}, 2,
         {"--describe takes only the image's name"}, ""},
        {"--quiet and --verbose", {"--quiet", "--verbose", "{s}/source", "{s}/out.exe"}, 2,
         {"give either --quiet or --verbose"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Every run starts with --stub and the build's stub, so a case that gives --stub again
        // overrides it later on the line.
        std::vector<std::string> words = {SfxbuildPath(), "--stub", StubImagePath()};
        for (const std::string& argument : c.arguments)
            words.push_back(Replaced(Replaced(argument, "{s}", s), "{stub}", StubImagePath()));
        Command run = RunCommand(words);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        for (const std::string& text : c.said)
            EXPECT_NE(run.output.find(Replaced(text, "{s}", s)), std::string::npos) << text << "\n" << run.output;
        if (*c.notSaid) {
            EXPECT_EQ(run.output.find(c.notSaid), std::string::npos) << run.output;
        }
        // No case may leave out.exe or its temporary .sfxbuild-tmp file behind, including those
        // that fail only when writing.
        EXPECT_FALSE(fs::exists(s + "/out.exe"));
        EXPECT_FALSE(fs::exists(s + "/out.exe.sfxbuild-tmp"));
    }
}

TEST(SfxbuildHelp, ListsTheUsersOptionsByTaskAndTheTestOptionsOnlyInHelpAll)
{
    REQUIRE_BUILDER();
    Command help = RunCommand({SfxbuildPath(), "--help"});
    Command h = RunCommand({SfxbuildPath(), "-h"});
    Command all = RunCommand({SfxbuildPath(), "--help-all"});
    ASSERT_EQ(help.exitCode, 0);
    // -h must print exactly what --help prints.
    EXPECT_EQ(h.output, help.output);
    EXPECT_EQ(all.exitCode, 0);
    // Each group heading must start a line and come after the previous one; previous holds the
    // last heading's position.
    size_t previous = 0;
    for (const char* group : {"Sources", "Installer", "Encryption", "Branding", "Output"}) {
        size_t at = help.output.find("\n" + std::string(group));
        EXPECT_NE(at, std::string::npos) << group;
        EXPECT_GT(at, previous) << group << " out of order";
        previous = at;
    }
    // These test options must be absent from --help and present in --help-all.
    for (const char* option : {"--bad-crc", "--incomplete", "--unchecked", "--as-written", "--flags", "--entry-point"}) {
        EXPECT_EQ(help.output.find(option), std::string::npos) << option;
        EXPECT_NE(all.output.find(option), std::string::npos) << option;
    }
    for (const char* option : {"--password-file", "--run", "--temp", "--icon", "--quiet", "--verbose", "--json",
                               "--describe", "--original-filename"})
        EXPECT_NE(help.output.find(option), std::string::npos) << option;
    // Help names flag values instead of giving hex, so "0x" must not appear anywhere in it.
    EXPECT_EQ(help.output.find("0x"), std::string::npos) << "flag values are named, not given in hex";
    EXPECT_NE(help.output.find("Exit codes: 0 built; 1 the inputs were refused"), std::string::npos);
}

TEST(SfxbuildOutput, SummaryQuietVerboseAndJson)
{
    REQUIRE_BUILDER();
    REQUIRE_TOOL("python3");
    std::string s = MakeScratchFolder(), source = SampleTree(s), image = s + "/out.exe";
    // The command prefix reused for the --json run, which goes through StandardOutput so messages
    // on standard error cannot spoil the JSON.
    std::vector<std::string> build = {SfxbuildPath(), "--stub", StubImagePath()};

    // RunBuilder's output arrives through a pipe, not a terminal.
    Command plain = RunBuilder({}, {source}, image);
    ASSERT_EQ(plain.exitCode, 0) << plain.output;
    // "3 entries" counts readme.txt, data/noise.bin and the empty folder.
    for (const std::string& text : {"wrote " + image + " (", std::string("  3 entries, "), std::string(" of the input)"),
                                    "  stub " + StubImagePath()})
        EXPECT_NE(plain.output.find(text), std::string::npos) << text << "\n" << plain.output;
    // On a pipe, no progress line: nothing is drawn over.
    EXPECT_EQ(plain.output.find('\r'), std::string::npos) << plain.output;

    Command quiet = RunBuilder({"--quiet"}, {source}, image);
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.output, "");

    Command verbose = RunBuilder({"--verbose"}, {source}, image);
    EXPECT_EQ(verbose.exitCode, 0);
    // Verbose lists each entry with its method: deflate for the text, store for the noise, folder
    // for the empty directory.
    for (const char* line : {"  deflate ", "readme.txt\n", "  store ", "data/noise.bin\n", "  folder ", "empty/\n"})
        EXPECT_NE(verbose.output.find(line), std::string::npos) << line << "\n" << verbose.output;

    std::vector<std::string> words = build;
    words.insert(words.end(), {"--json", source, image});
    Command json = StandardOutput(words);
    EXPECT_EQ(json.exitCode, 0);
    // The reported size must equal the written file's size on disk, and the archive must come out
    // smaller than the input.
    EXPECT_TRUE(JsonHolds(json.output, "d['entries'] == 3 and d['files'][0]['path'] == '" + image +
                                           "' and d['files'][0]['bytes'] == " + std::to_string(fs::file_size(image)) +
                                           " and d['archiveBytes'] < d['inputBytes'] and d['stub']['bytes'] > 0"))
        << json.output;
}

// The builder on a pseudo-terminal: what it drew there.
const char ON_A_TERMINAL[] =
    "import os, pty, sys\n"
    "pid, fd = pty.fork()\n"
    "if pid == 0:\n"
    "    os.execv(sys.argv[1], sys.argv[1:])\n"
    "shown = b''\n"
    "while True:\n"
    "    try:\n"
    "        more = os.read(fd, 4096)\n"
    "    except OSError:\n"
    "        break\n"
    "    if not more:\n"
    "        break\n"
    "    shown += more\n"
    "sys.stdout.write(shown.decode(errors='replace'))\n"
    "sys.exit(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))\n";

TEST(SfxbuildOutput, AProgressLineOnlyOnATerminal)
{
    REQUIRE_BUILDER();
    REQUIRE_TOOL("python3");
    std::string s = MakeScratchFolder(), source = SampleTree(s), image = s + "/out.exe";
    // The script runs the builder on a pseudo-terminal and gathers what it drew until a read
    // returns nothing or raises. It then prints that output and exits with the builder's own code.
    std::vector<std::string> words = {"python3", "-c", ON_A_TERMINAL, SfxbuildPath(), "--stub", StubImagePath(),
                                      "--progress-at-once", source, image};
    Command terminal = RunCommand(words);
    EXPECT_EQ(terminal.exitCode, 0) << terminal.output;
    EXPECT_NE(terminal.output.find("\rsfxbuild: "), std::string::npos) << terminal.output;
    EXPECT_NE(terminal.output.find(" of 3 entries, "), std::string::npos) << terminal.output;
    EXPECT_NE(terminal.output.find("wrote " + image), std::string::npos) << terminal.output;

    // --quiet goes just before the source and image, the last two words.
    words.insert(words.end() - 2, "--quiet");
    Command quiet = RunCommand(words);
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.output.find("sfxbuild: "), std::string::npos) << quiet.output;

    // The same option through a pipe must draw no '\r'.
    Command piped = RunBuilder({"--progress-at-once"}, {source}, image);
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.output.find('\r'), std::string::npos) << piped.output;
}

TEST(SfxbuildBranding, ImagesDoNotDependOnTheOutputsName)
{
    REQUIRE_BUILDER();
    std::string s = MakeScratchFolder(), source = SampleTree(s);
    // The product name contains ':', and the expected OriginalFilename has '-' in its place:
    // "Tool: Pro" becomes "Tool- Pro.exe".
    std::vector<std::string> branding = {"--product-name", "Tool: Pro", "--file-version", "2.1"};
    // SOURCE_DATE_EPOCH fixes the time stamps, so two builds that differ only in the output name
    // must be byte-identical.
    ASSERT_EQ(RunBuilder(branding, {source}, s + "/a.exe", "SOURCE_DATE_EPOCH=1700000000").exitCode, 0);
    ASSERT_EQ(RunBuilder(branding, {source}, s + "/tool-setup-2.1.exe", "SOURCE_DATE_EPOCH=1700000000").exitCode, 0);
    std::string first = ReadFileBytes(s + "/a.exe");
    EXPECT_EQ(first, ReadFileBytes(s + "/tool-setup-2.1.exe"));
    Command read = RunCommand({"python3", std::string(SFX_SOURCE_DIR) + "/tests/tools/read_image.py", s + "/a.exe"});
    EXPECT_NE(read.output.find("version OriginalFilename=Tool- Pro.exe"), std::string::npos) << read.output;

    // --original-filename overrides the name derived from the product name.
    branding.insert(branding.end(), {"--original-filename", "setup.exe"});
    ASSERT_EQ(RunBuilder(branding, {source}, s + "/b.exe").exitCode, 0);
    read = RunCommand({"python3", std::string(SFX_SOURCE_DIR) + "/tests/tools/read_image.py", s + "/b.exe"});
    EXPECT_NE(read.output.find("version OriginalFilename=setup.exe"), std::string::npos) << read.output;
}

// The offset of an entry's data in the image, as Python's zipfile finds it.
size_t DataOffset(const std::string& image, const std::string& name)
{
    // The local header is 30 bytes, with the name and extra field lengths as little-endian 16-bit
    // values at bytes 26-29. The data starts after the header, name and extra field.
    Command found = RunCommand({"python3", "-c",
                                "import struct, sys, zipfile\n"
                                "z = zipfile.ZipFile(sys.argv[1]); i = z.getinfo(sys.argv[2])\n"
                                "f = open(sys.argv[1], 'rb'); f.seek(i.header_offset)\n"
                                "h = f.read(30); n, e = struct.unpack('<HH', h[26:30])\n"
                                "print(i.header_offset + 30 + n + e)",
                                image, name});
    // std::stoul throws if Python prints no number.
    return std::stoul(found.output);
}

void ChangeByte(const std::string& path, size_t at)
{
    std::string bytes = ReadFileBytes(path);
    // Flips the lowest bit of a single byte.
    bytes.at(at) ^= 0x01;
    WriteFileBytes(path, bytes);
}

Command Describe(const std::string& image, const std::vector<std::string>& options = {})
{
    std::vector<std::string> words = {SfxbuildPath(), "--describe", image};
    // Options follow the image name on the --describe command line.
    words.insert(words.end(), options.begin(), options.end());
    return RunCommand(words);
}

TEST(SfxbuildDescribe, ListsEveryEntryAndChecksItsDataAsTheStubWould)
{
    REQUIRE_BUILDER();
    REQUIRE_TOOL("python3");
    std::string s = MakeScratchFolder(), source = SampleTree(s);
    WriteFile(s + "/password", "Open sesame\n");
    // The wrong password differs only in the case of its first letter.
    WriteFile(s + "/wrong", "open sesame\n");
    ASSERT_EQ(RunBuilder({}, {source}, s + "/plain.exe").exitCode, 0);
    ASSERT_EQ(RunBuilder({"--password-file", s + "/password"}, {source}, s + "/aes.exe").exitCode, 0);
    ASSERT_EQ(RunBuilder({"--password-file", s + "/password", "--legacy-encryption"}, {source}, s + "/zipcrypto.exe")
                  .exitCode,
              0);
    ASSERT_EQ(RunBuilder({"--method", "lzma"}, {source}, s + "/lzma.exe").exitCode, 0);
    for (const char* name : {"plain", "aes", "zipcrypto"}) {
        fs::copy_file(s + "/" + name + ".exe", s + "/" + name + "-changed.exe");
        // The offset is taken from the unchanged copy. Forty bytes in lies past AES-256's 16-byte
        // salt and 2-byte verifier, and past the traditional scheme's 12-byte header, so the
        // change falls in the entry data itself.
        ChangeByte(s + "/" + name + "-changed.exe", DataOffset(s + "/" + name + ".exe", "data/noise.bin") + 40);
    }
    fs::copy_file(s + "/lzma.exe", s + "/lzma-changed.exe");
    // In the LZMA image the change goes into readme.txt, whose failure line must begin "its ".
    ChangeByte(s + "/lzma-changed.exe", DataOffset(s + "/lzma.exe", "readme.txt") + 40);
    // The --name=value form keeps each option to one word.
    const std::string password = "--password-file=" + s + "/password", wrong = "--password-file=" + s + "/wrong";
    const struct {
        const char* image;
        std::vector<std::string> options;
        int exitCode;
        std::vector<std::string> lines;   // each the start of a line, or text within one
    } cases[] = {
        {"plain", {}, 0,
         {"entries:             3", "readme.txt", "data/noise.bin", "empty/", " deflate ", " store ", " folder ",
          "result:              every check passed"}},
        {"plain-changed", {}, 1,
         {"FAILED data/noise.bin: its CRC does not match: the data was changed", "result:              a check FAILED"}},
        {"aes", {}, 0, {"AES-256     not checked readme.txt: encrypted; give --password-file FILE",
                        "every check passed (2 encrypted entries not checked"}},
        {"aes", {password}, 0, {"AES-256     ok     readme.txt", "result:              every check passed"}},
        {"aes", {wrong}, 1, {"FAILED readme.txt: the password does not open it"}},
        {"aes-changed", {password}, 1, {"FAILED data/noise.bin: its authentication code does not match"}},
        {"lzma", {}, 0, {" lzma ", "ok     readme.txt", "every check passed"}},
        {"lzma-changed", {}, 1, {"FAILED readme.txt: its "}},
        {"zipcrypto", {password}, 0, {"traditional ok     readme.txt", "every check passed"}},
        {"zipcrypto-changed", {password}, 1, {"FAILED data/noise.bin: its CRC does not match"}},
    };
    // Without a password the two encrypted files go unchecked; the folder entry holds no data to
    // encrypt.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.image) + (c.options.empty() ? "" : " " + c.options[0]));
        Command report = Describe(s + "/" + c.image + ".exe", c.options);
        EXPECT_EQ(report.exitCode, c.exitCode) << report.output;
        for (const std::string& line : c.lines)
            EXPECT_NE(report.output.find(line), std::string::npos) << line << "\n" << report.output;
    }

    // The changed AES image fails only in an entry check: d['passed'] is false while every check
    // in d['checks'] passes. The entries come as data/noise.bin, empty/ and readme.txt, the folder
    // with encryption 'none'.
    Command json = StandardOutput({SfxbuildPath(), "--describe", s + "/aes-changed.exe", "--json", password});
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_TRUE(JsonHolds(json.output,
                          "not d['passed'] and d['stub']['format'] in ('PE32', 'PE32+') and "
                          "[(e['name'], e['method'], e['encryption'], e['check']) for e in d['entries']] == ["
                          "('data/noise.bin', 'store', 'AES-256', 'FAILED'), ('empty/', 'folder', 'none', 'ok'), "
                          "('readme.txt', 'deflate', 'AES-256', 'ok')] and "
                          "all(c['passed'] for c in d['checks']) and d['entries'][2]['size'] > 0"))
        << json.output;
}

}  // namespace
