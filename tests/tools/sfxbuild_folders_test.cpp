// The builder packing folders and files itself: trees made here, packed into
// images, unzipped again by the stub run natively (and checked by Info-ZIP
// unzip), and the refusals that must leave nothing behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/builder_commands.h"
#include "support/host_tools.h"
#include "support/image_builder.h"

namespace fs = std::filesystem;

namespace {

Command Build(const std::vector<std::string>& options, const std::vector<std::string>& sources, const std::string& out,
              const std::string& environment = "")
{
    return RunBuilder(options, sources, out, environment);
}

void WriteFile(const std::string& path, const std::string& bytes, time_t modified = 1700000000)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    struct timeval times[2] = {{modified, 0}, {modified, 0}};
    utimes(path.c_str(), times);
}

std::string RandomBytes(size_t length, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(length, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

std::string Text(size_t length)
{
    std::string text;
    for (unsigned i = 0; text.size() < length; ++i)
        text += "line " + std::to_string(i * 7919 % 1000) + " of a text that repeats itself\n";
    text.resize(length);
    return text;
}

struct TreeItem {
    bool folder;
    std::string content;
    time_t modified;
    bool operator==(const TreeItem& o) const
    {
        return folder == o.folder && content == o.content && (folder || modified == o.modified);
    }
};

std::map<std::string, TreeItem> ReadTree(const std::string& root)
{
    std::map<std::string, TreeItem> tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        struct stat info;
        stat(item.path().c_str(), &info);
        bool folder = item.is_directory();
        tree[fs::relative(item.path(), root).string()] =
            TreeItem{folder, folder ? "" : ReadFileBytes(item.path().string()), info.st_mtime};
    }
    return tree;
}

bool HaveRunner()
{
    return !SfxbuildPath().empty() && access(NativeRunner().c_str(), X_OK) == 0;
}

#define REQUIRE_RUNNER() \
    if (!HaveRunner())   \
    GTEST_SKIP() << "no sfxbuild or sfxstub-native in this build"

// The PE checksum as the loader computes it, the field itself left out.
uint32_t PeChecksumOf(const std::string& image)
{
    auto u16 = [&](size_t at) { return static_cast<uint8_t>(image[at]) | static_cast<uint8_t>(image[at + 1]) << 8; };
    uint32_t checksumAt = (u16(60) | u16(62) << 16) + 24 + 64;
    uint64_t sum = 0;
    for (size_t at = 0; at + 1 < image.size(); at += 2) {
        if (at != checksumAt && at != checksumAt + 2)
            sum += u16(at);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint32_t>(sum + image.size());
}

uint32_t StoredPeChecksum(const std::string& image)
{
    size_t at = (static_cast<uint8_t>(image[60]) | static_cast<uint8_t>(image[61]) << 8) + 24 + 64;
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(image[at + i]);
    return value;
}

const std::string NAME_200 = std::string(196, 'n') + ".txt";

TEST(SfxbuildFolders, RoundTripKeepsNamesContentsTimesAndEmptyThings)
{
    REQUIRE_RUNNER();
    std::string scratch = MakeScratchFolder(), source = scratch + "/source";
    WriteFile(source + "/readme.txt", Text(20000), 1600000000);
    WriteFile(source + "/bin/noise.dat", RandomBytes(5000, 1), 1500000002);
    WriteFile(source + "/empty.txt", "", 1400000000);
    WriteFile(source + "/d\xC3\xA9j\xC3\xA0 vu/\xE6\x97\xA5\xE6\x9C\xAC.txt", "utf-8\n");
    WriteFile(source + "/" + NAME_200, "at the limit\n");
    fs::create_directories(source + "/nothing/inside");
    std::string image = scratch + "/out.exe";
    Command built = Build({}, {source}, image);
    ASSERT_EQ(built.exitCode, 0) << built.output;

    Command run = Unpack(image, scratch + "/c");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadTree(scratch + "/c/out"), ReadTree(source));
    EXPECT_EQ(RunCommand({"unzip", "-tqq", image}).exitCode, 0);
    std::string bytes = ReadFileBytes(image);
    EXPECT_EQ(StoredPeChecksum(bytes), PeChecksumOf(bytes));

    // Stored where deflating does not pay; bit 11 on the non-ASCII name only;
    // only the empty folder has an entry of its own.
    std::map<std::string, std::string> entries = ListEntries(image);
    EXPECT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries["readme.txt"].substr(0, 4), "8 0 ");
    EXPECT_EQ(entries["bin/noise.dat"].substr(0, 4), "0 0 ");
    EXPECT_EQ(entries["empty.txt"].substr(0, 4), "0 0 ");
    EXPECT_EQ(entries["d\xC3\xA9j\xC3\xA0 vu/\xE6\x97\xA5\xE6\x9C\xAC.txt"].substr(0, 6), "0 800 ");
    EXPECT_EQ(entries.count("nothing/inside/"), 1u);
    EXPECT_EQ(entries.count("nothing/"), 0u);
    EXPECT_EQ(entries.count(NAME_200), 1u);
}

TEST(SfxbuildFolders, FilesPrefixesAndEmptySources)
{
    REQUIRE_RUNNER();
    std::string scratch = MakeScratchFolder();
    WriteFile(scratch + "/one.txt", "one\n");
    WriteFile(scratch + "/tree/two.txt", "two\n");
    fs::create_directories(scratch + "/empty");
    fs::create_directory_symlink("tree", scratch + "/linked");
    struct Case {
        const char* what;
        std::vector<std::string> options, sources;
        std::vector<std::string> names;  // in the archive, in order
    };
    const Case cases[] = {
        {"a file goes in under its own name", {}, {"one.txt", "tree"}, {"one.txt", "two.txt"}},
        {"under a prefix", {"--prefix", "Tool 1.0"}, {"tree", "one.txt"}, {"Tool 1.0/two.txt", "Tool 1.0/one.txt"}},
        {"a link named as a source is followed", {}, {"linked"}, {"two.txt"}},
        {"an empty source", {}, {"empty"}, {}},
        {"an empty source under a prefix", {"--prefix", "app/"}, {"empty"}, {"app/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string image = MakeScratchFolder() + "/out.exe";
        std::vector<std::string> sources;
        for (const std::string& s : c.sources)
            sources.push_back(scratch + "/" + s);
        Command built = Build(c.options, sources, image);
        ASSERT_EQ(built.exitCode, 0) << built.output;
        std::map<std::string, std::string> entries = ListEntries(image);
        std::vector<std::string> names;
        for (const auto& e : entries)
            names.push_back(e.first);
        std::vector<std::string> expected = c.names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
        std::string drive = MakeScratchFolder();
        Command run = Unpack(image, drive);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        for (const std::string& name : c.names)
            EXPECT_TRUE(fs::exists(drive + "/out/" + name)) << name;
    }
}

struct Refusal {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // relative name, content
    std::vector<std::string> options;
    std::string message;  // a piece of the error
    void (*prepare)(const std::string& source);
    std::string environment = "";
};

TEST(SfxbuildFolders, RefusesWhatTheStubCannotExtractAndLeavesNothingBehind)
{
    REQUIRE_RUNNER();
    const Refusal refusals[] = {
        {"a name over 200 bytes", {{"n" + NAME_200, "x"}}, {}, "is 201 bytes long", nullptr},
        {"a name at the limit under a prefix", {{NAME_200, "x"}}, {"--prefix", "p"}, "is 202 bytes long", nullptr},
        {"names differing in case", {{"Read.me", "a"}, {"READ.ME", "b"}}, {}, "ignores case", nullptr},
        {"non-ASCII names differing in case", {{"\xC3\xA9t\xC3\xA9", "a"}, {"\xC3\x89T\xC3\x89", "b"}}, {},
         "ignores case", nullptr},
        {"non-ASCII names differing in case where no UTF-8 locale exists",
         {{"\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB", "a"}, {"\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B", "b"}}, {}, "ignores case",
         nullptr, "LD_PRELOAD=" NO_UTF8_LOCALE_SHIM " ASAN_OPTIONS=verify_asan_link_order=0"},
        {"a file and a folder differing in case", {{"data", "a"}, {"DATA/x", "b"}}, {}, "ignores case", nullptr},
        {"a device name", {{"sub/con.txt", "x"}}, {}, "would be refused by the self-extractor", nullptr},
        {"a device name as Windows reads UTF-8", {{"com\xC2\xB9.log", "x"}}, {}, "would be refused by the self-extractor",
         nullptr},
        {"a colon", {{"a:b", "x"}}, {}, "does not allow", nullptr},
        {"a backslash", {{"a\\b", "x"}}, {}, "does not allow", nullptr},
        {"a trailing dot", {{"name.", "x"}}, {}, "ending in a dot", nullptr},
        {"a name that is not UTF-8", {{"caf\xE9", "x"}}, {}, "not valid UTF-8", nullptr},
        {"a symbolic link", {{"a", "x"}}, {}, "is a symbolic link",
         [](const std::string& s) { (void)symlink("a", (s + "/link").c_str()); }},
        {"a pipe", {}, {}, "neither a file nor a folder", [](const std::string& s) { mkfifo((s + "/pipe").c_str(), 0600); }},
        {"an unreadable file", {{"secret", "x"}}, {"--follow-symlinks"}, "cannot read",
         [](const std::string& s) {
             // Root reads any file whatever its mode; a link to nothing cannot be read by anyone.
             chmod((s + "/secret").c_str(), 0);
             (void)symlink("missing", (s + "/gone").c_str());
         }},
        {"an image of 4 GiB", {}, {"--level", "0"}, "Windows does not start an executable of that size",
         [](const std::string& s) {
             int fd = open((s + "/huge.bin").c_str(), O_CREAT | O_WRONLY, 0600);
             EXPECT_EQ(ftruncate(fd, 4ll << 30), 0);
             close(fd);
         }},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        std::string scratch = MakeScratchFolder(), source = scratch + "/source";
        fs::create_directories(source);
        WriteFile(source + "/fine.txt", "fine\n");
        for (const auto& file : r.files)
            WriteFile(source + "/" + file.first, file.second);
        if (r.prepare)
            r.prepare(source);
        std::string image = scratch + "/out.exe";
        WriteFile(image, "the previous image");
        Command built = Build(r.options, {source}, image, r.environment);
        EXPECT_EQ(built.exitCode, 1);
        EXPECT_NE(built.output.find(r.message), std::string::npos) << built.output;
        EXPECT_EQ(ReadFileBytes(image), "the previous image");
        EXPECT_EQ(std::distance(fs::directory_iterator(scratch), fs::directory_iterator()), 2) << "left behind";
    }
}

TEST(SfxbuildFolders, AFailureWhileWritingLeavesNothingBehind)
{
    REQUIRE_RUNNER();
    // A file of the process file system claims no bytes and then has some:
    // the builder finds that out only while it packs, with the image begun.
    std::string scratch = MakeScratchFolder();
    WriteFile(scratch + "/source/a.txt", Text(100000));
    std::string image = scratch + "/out.exe";
    WriteFile(image, "the previous image");
    Command built = Build({}, {scratch + "/source", "/proc/version"}, image);
    EXPECT_EQ(built.exitCode, 3) << "an I/O failure";
    EXPECT_NE(built.output.find("changed while it was being packed"), std::string::npos) << built.output;
    EXPECT_EQ(ReadFileBytes(image), "the previous image");
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch), fs::directory_iterator()), 2) << "left behind";
}

// Finished archives: every name and type is checked, and the sizes their
// headers declare are held to the limits, before any data is unpacked. Here
// the scratch folder cannot be made (TMPDIR lies under a file): a refusal
// that waited for unpacking would only say that. The bomb is 2 GiB of zeros
// in a tar.gz of about 2 MB (gzip members of 1 MiB of zeros, repeated).
TEST(SfxbuildFolders, FinishedArchivesAreCheckedAndBoundedBeforeUnpacking)
{
    if (SfxbuildPath().empty())
        GTEST_SKIP() << "no sfxbuild in this build";
    REQUIRE_TOOL("python3");
    std::string scratch = MakeScratchFolder();
    std::string bomb = scratch + "/bomb.tar.gz", names = scratch + "/names.tar";
    ASSERT_EQ(std::system(("python3 -c \"import gzip,tarfile,sys\n"
                           "h=tarfile.TarInfo('zeros.bin'); h.size=2<<30\n"
                           "z=gzip.compress(bytes(1<<20),9)\n"
                           "with open(sys.argv[1],'wb') as f:\n"
                           "  f.write(gzip.compress(h.tobuf(tarfile.GNU_FORMAT)))\n"
                           "  for i in range(2048): f.write(z)\n"
                           "  f.write(gzip.compress(bytes(10240)))\n"
                           "with tarfile.open(sys.argv[2],'w') as t:\n"
                           "  for n in ['ok.txt','a/../../evil.txt','aux.txt']:\n"
                           "    i=tarfile.TarInfo(n); i.size=4; t.addfile(i,__import__('io').BytesIO(b'data'))\n"
                           "  l=tarfile.TarInfo('link'); l.type=tarfile.SYMTYPE; l.linkname='ok.txt'; t.addfile(l)\" " +
                           ShellQuoted(bomb) + " " + ShellQuoted(names))
                              .c_str()),
              0);
    WriteFile(scratch + "/file", "not a folder");
    const struct {
        const char* what;
        std::string archive;
        std::vector<std::string> options;
        std::vector<std::string> pieces;  // of the error
    } cases[] = {
        {"the bomb", bomb, {}, {"'" + bomb + "' would unpack to more than 100 times its own size", "--max-ratio"}},
        {"the bomb, its ratio allowed", bomb, {"--max-ratio", "100000", "--max-unpacked", "1G"},
         {"'" + bomb + "' would take the archives unpacked past 1 GiB of scratch space", "--max-unpacked"}},
        {"bad names and a link", names, {},
         {"'a/../../evil.txt'", "'aux.txt'", "would be refused by the self-extractor", "'link' in '" + names +
          "' is a symbolic link"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Command built = Build(c.options, {c.archive}, scratch + "/out.exe", "TMPDIR=" + ShellQuoted(scratch + "/file/tmp"));
        EXPECT_EQ(built.exitCode, 1);
        for (const std::string& piece : c.pieces)
            EXPECT_NE(built.output.find(piece), std::string::npos) << piece << "\n" << built.output;
        EXPECT_EQ(built.output.find("scratch folder"), std::string::npos) << built.output;
        EXPECT_FALSE(fs::exists(scratch + "/out.exe"));
    }
    fs::remove_all(scratch);
}

// A sparse file in a tar, 1 MiB of data and then a hole of 100 MiB, comes
// out whole: libarchive gives the hole at the end only as the offset at EOF.
TEST(SfxbuildFolders, ASparseFileInATarKeepsItsFullSize)
{
    if (SfxbuildPath().empty())
        GTEST_SKIP() << "no sfxbuild in this build";
    REQUIRE_TOOL("tar");
    REQUIRE_TOOL("python3");
    std::string scratch = MakeScratchFolder();
    WriteFile(scratch + "/sparse.img", RandomBytes(1 << 20, 7));
    ASSERT_EQ(truncate((scratch + "/sparse.img").c_str(), 101 << 20), 0);
    std::string cd = "cd " + ShellQuoted(scratch) + " && ";
    ASSERT_EQ(std::system((cd + "tar --sparse -cf sparse.tar sparse.img").c_str()), 0);
    Command built = Build({}, {scratch + "/sparse.tar"}, scratch + "/out.exe");
    ASSERT_EQ(built.exitCode, 0) << built.output;
    Command read = RunCommand({"python3", "-c",
                               "import sys,zipfile,zlib\n"
                               "i=zipfile.ZipFile(sys.argv[1]).getinfo('sparse.img')\n"
                               "print(i.file_size, i.CRC == zlib.crc32(open(sys.argv[2],'rb').read()))",
                               scratch + "/out.exe", scratch + "/sparse.img"});
    EXPECT_EQ(read.output, std::to_string(101 << 20) + " True\n");
    fs::remove_all(scratch);
}

TEST(SfxbuildFolders, AFixedTimeMakesImagesByteIdentical)
{
    REQUIRE_RUNNER();
    std::string scratch = MakeScratchFolder(), source = scratch + "/source";
    WriteFile(source + "/a.txt", Text(3000), 1600000000);
    fs::create_directories(source + "/empty");
    std::string first = scratch + "/first.exe", second = scratch + "/second.exe", third = scratch + "/third.exe";
    ASSERT_EQ(Build({}, {source}, first, "SOURCE_DATE_EPOCH=1700000001").exitCode, 0);
    WriteFile(source + "/a.txt", Text(3000), 1650000000);
    ASSERT_EQ(Build({}, {source}, second, "TZ=Pacific/Kiritimati SOURCE_DATE_EPOCH=1700000001").exitCode, 0);
    ASSERT_EQ(Build({"--mtime", "2023-11-14T22:13:21"}, {source}, third).exitCode, 0);
    EXPECT_EQ(ReadFileBytes(first), ReadFileBytes(second));
    EXPECT_EQ(ReadFileBytes(first), ReadFileBytes(third));
    // 1700000001 is 2023-11-14 22:13:21 UTC; DOS times keep even seconds.
    std::map<std::string, std::string> entries = ListEntries(first);
    EXPECT_EQ(entries["a.txt"], "8 0 2023-11-14 22:13:20");
    EXPECT_EQ(entries["empty/"], "0 0 2023-11-14 22:13:20");
}

TEST(SfxbuildFolders, TimesAreClampedIntoTheDosRange)
{
    REQUIRE_RUNNER();
    std::string scratch = MakeScratchFolder(), source = scratch + "/source";
    WriteFile(source + "/old.txt", "old", 0);
    WriteFile(source + "/odd.txt", "odd", 1700000001);
    WriteFile(source + "/late.txt", "late", 4500000000ll);
    std::string image = scratch + "/out.exe";
    ASSERT_EQ(Build({}, {source}, image, "TZ=UTC").exitCode, 0);
    std::map<std::string, std::string> entries = ListEntries(image);
    EXPECT_EQ(entries["old.txt"], "0 0 1980-01-01 00:00:00");
    EXPECT_EQ(entries["odd.txt"], "0 0 2023-11-14 22:13:20");
    EXPECT_EQ(entries["late.txt"], "0 0 2107-12-31 23:59:58");
}

// Tests an encrypted image with archivers that read its cipher: AES-256 by
// 7-Zip and bsdtar (Info-ZIP's unzip reads no AES), the traditional one by unzip.
void ExpectPeersRead(const std::string& image, bool aes, const std::string& source, const std::string& scratch)
{
    if (!aes) {
        EXPECT_EQ(RunCommand({"unzip", "-tqq", "-P", "Open sesame", image}).exitCode, 0);
        return;
    }
    Command listed = RunCommand({"7z", "l", "-slt", "-tzip", image});
    EXPECT_NE(listed.output.find("Method = AES-256 Deflate"), std::string::npos) << listed.output;
    EXPECT_EQ(RunCommand({"7z", "t", "-tzip", "-pOpen sesame", image}).exitCode, 0);
    std::string out = scratch + "/bsdtar";
    fs::create_directories(out);
    EXPECT_EQ(RunCommand({"bsdtar", "-x", "-C", out, "--passphrase", "Open sesame", "-f", image}).exitCode, 0);
    EXPECT_EQ(ReadTree(out), ReadTree(source));
    fs::remove_all(out);
}

TEST(SfxbuildFolders, EncryptedImageAsksAndUnzipsWithThePassword)
{
    REQUIRE_RUNNER();
    std::string scratch = MakeScratchFolder(), source = scratch + "/source";
    WriteFile(source + "/plain.txt", Text(10000));
    WriteFile(source + "/noise.bin", RandomBytes(3000, 2));
    WriteFile(scratch + "/password", "Open sesame\n");
    struct Case {
        const char* what;
        std::vector<std::string> options;
        const char* listed;   // method and flags of plain.txt
    } cases[] = {
        {"AES-256 by default", {}, "99 1 "},
        {"the traditional cipher", {"--legacy-encryption"}, "8 1 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string image = scratch + "/out.exe";
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--password-file", scratch + "/password"});
        Command built = Build(options, {source}, image);
        ASSERT_EQ(built.exitCode, 0) << built.output;
        EXPECT_EQ(ListEntries(image)["plain.txt"].rfind(c.listed, 0), 0u) << ListEntries(image)["plain.txt"];
        ExpectPeersRead(image, c.options.empty(), source, scratch);

        Command run = Unpack(image, scratch + "/c", {"--type", "402=Open sesame", "--click", "1"});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(ReadTree(scratch + "/c/out"), ReadTree(source));

        // Asked three times, refused three times.
        Command wrong = Unpack(image, scratch + "/d",
                               {"--type", "402=open sesame", "--click", "1", "--type", "402=open sesame", "--click", "1",
                                "--type", "402=open sesame", "--click", "1"});
        EXPECT_NE(wrong.output.find("Incorrect password"), std::string::npos) << wrong.output;
        EXPECT_FALSE(fs::exists(scratch + "/d/out/plain.txt"));
        fs::remove_all(scratch + "/c");
        fs::remove_all(scratch + "/d");
        fs::remove(image);
    }
    EXPECT_NE(Build({"--legacy-encryption"}, {source}, scratch + "/out.exe").output.find("--legacy-encryption chooses"),
              std::string::npos);
}

// The builder on a pseudo-terminal: the transcript of what the terminal
// showed, then the exit code.
const char TYPE_ON_TERMINAL[] =
    "import os, pty, sys\n"
    "pid, fd = pty.fork()\n"
    "if pid == 0:\n"
    "    os.execv(sys.argv[1], sys.argv[1:])\n"
    "shown = b''\n"
    "for prompts, answer in enumerate((sys.stdin.readline(), sys.stdin.readline())):\n"
    "    while shown.count(b': ') <= prompts:\n"
    "        shown += os.read(fd, 1024)\n"
    "    os.write(fd, answer.encode())\n"
    "while True:\n"
    "    try:\n"
    "        more = os.read(fd, 1024)\n"
    "    except OSError:\n"
    "        break\n"
    "    if not more:\n"
    "        break\n"
    "    shown += more\n"
    "print(shown.decode(errors='replace'))\n"
    "print('exit', os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))\n";

TEST(SfxbuildFolders, PasswordIsTypedTwiceOnTheTerminalWithoutEcho)
{
    REQUIRE_RUNNER();
    std::string scratch = MakeScratchFolder();
    WriteFile(scratch + "/source/a.txt", Text(2000));
    struct Case {
        const char* what;
        std::string typed;  // the two answers
        std::string result;
    };
    const Case cases[] = {
        {"the same twice", "Open sesame\nOpen sesame\n", "exit 0"},
        {"two different", "Open sesame\nOpen sesam\n", "the two passwords differ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string image = scratch + "/out.exe";
        std::remove(image.c_str());
        WriteFile(scratch + "/typed", c.typed);
        Command typed = RunCommand({"python3", "-c", TYPE_ON_TERMINAL, SfxbuildPath(), "--stub", StubImagePath(),
                                    "--password", scratch + "/source", image},
                                   "<" + ShellQuoted(scratch + "/typed"));
        EXPECT_NE(typed.output.find(c.result), std::string::npos) << typed.output;
        EXPECT_EQ(typed.output.find("Open sesam"), std::string::npos) << "echoed: " << typed.output;
        bool made = c.result == "exit 0";
        EXPECT_EQ(FileExists(image), made);
        if (made) {
            EXPECT_EQ(RunCommand({"7z", "t", "-tzip", "-pOpen sesame", image}).exitCode, 0);
        }
    }
}

TEST(SfxbuildFolders, FilesTooLargeToHoldAreStreamed)
{
    REQUIRE_RUNNER();
    std::string scratch = MakeScratchFolder(), source = scratch + "/source";
    WriteFile(source + "/big.txt", Text(40u << 20));
    WriteFile(source + "/big.bin", RandomBytes(33u << 20, 3));
    WriteFile(source + "/small.txt", "small\n");
    std::string image = scratch + "/out.exe";
    Command built = Build({"--level", "6"}, {source}, image);
    ASSERT_EQ(built.exitCode, 0) << built.output;
    std::map<std::string, std::string> entries = ListEntries(image);
    EXPECT_EQ(entries["big.txt"].substr(0, 2), "8 ");
    EXPECT_EQ(entries["big.bin"].substr(0, 2), "0 ");
    Command run = Unpack(image, scratch + "/c");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadTree(scratch + "/c/out"), ReadTree(source));
}

// A disk image of 5 GiB, almost all holes, with marks on both sides of the
// 4 GiB line: it deflates small, so the image stays far under 4 GiB while the
// entry needs ZIP64 sizes. Peers test it whole; the stub checks the CRC of
// what it writes. Files of this size are deleted as soon as they are done with.
TEST(SfxbuildFolders, AFileOf5GiBRoundTripsWithZip64Sizes)
{
    REQUIRE_RUNNER();
    const uint64_t size = 5ull << 30;
    const std::pair<uint64_t, std::string> marks[] = {{0, "start"}, {(4ull << 30) - 3, "across"}, {size - 3, "end"}};
    std::string scratch = MakeScratchFolder(), source = scratch + "/source";
    WriteFile(source + "/small.txt", "small\n");
    int fd = open((source + "/disk.img").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    for (const auto& [at, text] : marks)
        ASSERT_EQ(pwrite(fd, text.data(), text.size(), static_cast<off_t>(at)), static_cast<ssize_t>(text.size()));
    close(fd);
    std::string image = scratch + "/out.exe";
    Command built = Build({}, {source}, image);
    fs::remove(source + "/disk.img");
    ASSERT_EQ(built.exitCode, 0) << built.output;
    EXPECT_LT(fs::file_size(image), 16u << 20);
    Command described = RunCommand({SfxbuildPath(), "--describe", image});
    EXPECT_NE(described.output.find(" 5368709126 bytes uncompressed in all"), std::string::npos) << described.output;

    const std::vector<std::string> peers[] = {
        {"unzip", "-tq", image}, {"7z", "t", image}, {"sh", "-c", "bsdtar -xOf \"$0\" >/dev/null", image}};
    for (const std::vector<std::string>& peer : peers) {
        std::string tool = peer[0] == "sh" ? "bsdtar" : peer[0];
        if (!ToolAvailable(tool))
            continue;
        Command tested = RunCommand(peer);
        EXPECT_EQ(tested.exitCode, 0) << tool << ": " << tested.output;
    }

    Command run = Unpack(image, scratch + "/c");
    std::string unpacked = scratch + "/c/out/disk.img";
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(FileExists(unpacked) ? fs::file_size(unpacked) : 0, size);
    fd = open(unpacked.c_str(), O_RDONLY);
    for (const auto& [at, text] : marks) {
        std::string found(text.size(), '\0');
        EXPECT_EQ(pread(fd, &found[0], found.size(), static_cast<off_t>(at)), static_cast<ssize_t>(found.size()));
        EXPECT_EQ(found, text) << "at " << at;
    }
    close(fd);
    fs::remove_all(scratch);
}

TEST(SfxbuildFolders, ASpannedSetIsCutFromThePackedArchive)
{
    REQUIRE_RUNNER();
    std::string scratch = MakeScratchFolder();
    WriteFile(scratch + "/source/noise.bin", RandomBytes(250000, 4));
    WriteFile(scratch + "/password.txt", "Open sesame\n");
    fs::create_directories(scratch + "/tmp");
    // Encrypted, the packed archive holds AES entries (method 99).
    const std::vector<std::string> optionSets[] = {
        {"--span", "100000"},
        {"--span", "100000", "--password-file", scratch + "/password.txt"},
    };
    for (const std::vector<std::string>& options : optionSets) {
        SCOPED_TRACE(options.size());
        fs::remove_all(scratch + "/set");
        fs::create_directories(scratch + "/set");
        Command built = Build(options, {scratch + "/source"}, scratch + "/set/SETUP.EXE",
                              "TMPDIR=" + ShellQuoted(scratch + "/tmp"));
        ASSERT_EQ(built.exitCode, 0) << built.output;
        EXPECT_TRUE(FileExists(scratch + "/set/disk1/SETUP.EXE"));
        EXPECT_TRUE(FileExists(scratch + "/set/disk3/SETUP.ZIP"));
        std::vector<std::string> top;
        for (const auto& item : fs::directory_iterator(scratch + "/set"))
            top.push_back(item.path().filename().string());
        std::sort(top.begin(), top.end());
        EXPECT_EQ(top, (std::vector<std::string>{"disk1", "disk2", "disk3"}));
        EXPECT_TRUE(fs::is_empty(scratch + "/tmp")) << "the packed archive was left behind";
    }
}

TEST(SfxbuildFolders, VersionNamesTheStubAndAProgramNamedFirstIsPacked)
{
    REQUIRE_RUNNER();
    Command version = RunCommand({SfxbuildPath(), "--stub", "/some/where/stub.exe", "--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_NE(version.output.find("stub: /some/where/stub.exe (missing)"), std::string::npos) << version.output;

    // No guessing: a program named first is a source like any other, packed
    // as a file, never taken for the stub (here one with a configuration
    // block, which the older form took for the stub).
    std::string scratch = MakeScratchFolder();
    std::string program = ReadFileBytes(StubImagePath());
    WriteFile(scratch + "/setup.exe", program);
    WriteFile(scratch + "/readme.txt", "a\n");
    Command built = Build({}, {scratch + "/setup.exe", scratch + "/readme.txt"}, scratch + "/out.exe");
    EXPECT_EQ(built.exitCode, 0) << built.output;
    std::map<std::string, std::string> entries = ListEntries(scratch + "/out.exe");
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.count("setup.exe"), 1u);
    EXPECT_EQ(entries.count("readme.txt"), 1u);
    Command unpacked = Unpack(scratch + "/out.exe", scratch + "/drive");
    EXPECT_EQ(unpacked.exitCode, 0) << unpacked.output;
    EXPECT_EQ(ReadFileBytes(scratch + "/drive/out/setup.exe"), program);
}

// Each entry as "method bit1 version": the real method under AES's extra
// field, general purpose bit 1 (LZMA's end marker) and the version needed.
std::map<std::string, std::string> EntryMethods(const std::string& image)
{
    std::map<std::string, std::string> entries;
    Command listing = RunCommand({"python3", "-c",
                                  "import struct, sys, zipfile\n"
                                  "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                  "    m = i.compress_type\n"
                                  "    if m == 99: m = struct.unpack('<H', i.extra[i.extra.find(b'AE') + 3:][:2])[0]\n"
                                  "    print('%s\\t%d %d %d' % (i.filename, m, i.flag_bits & 2, i.extract_version))",
                                  image});
    std::istringstream lines(listing.output);
    for (std::string line; std::getline(lines, line);)
        if (line.find('\t') != std::string::npos)
            entries[line.substr(0, line.find('\t'))] = line.substr(line.find('\t') + 1);
    return entries;
}

// name -> content of what a peer unpacked ("/" for a folder).
std::map<std::string, std::string> Contents(const std::string& root)
{
    std::map<std::string, std::string> tree;
    for (const auto& item : fs::recursive_directory_iterator(root))
        tree[fs::relative(item.path(), root).string()] =
            item.is_directory() ? "/" : ReadFileBytes(item.path().string());
    return tree;
}

// --method lzma: LZMA where it is the smallest, deflate or stored where
// those are, under each cipher; the stub, 7-Zip, bsdtar and Python's zipfile
// unpack the same tree, where they can (bsdtar 3.6 decrypts no LZMA entry, from any
// writer; Python has no AES).
TEST(SfxbuildFolders, LzmaEntriesFallBackPerEntryAndPeersReadThem)
{
    REQUIRE_RUNNER();
    for (const char* tool : {"7z", "bsdtar", "python3"})
        REQUIRE_TOOL(tool);
    std::string scratch = MakeScratchFolder(), source = scratch + "/source";
    WriteFile(source + "/text.txt", Text(200000));
    WriteFile(source + "/bin/noise.bin", RandomBytes(70000, 9));
    WriteFile(source + "/empty.txt", "");
    WriteFile(source + "/one.txt", "1");
    WriteFile(source + "/runs.txt", std::string(400, 'a'));  // deflate's 5 bytes beat LZMA's header
    fs::create_directories(source + "/nothing");
    WriteFile(scratch + "/password.txt", "lzma secret\n");
    // "method bit1 version" of each entry: encrypted, every file needs 2.0
    // (AES 5.1), LZMA 6.3 in any case.
    typedef std::map<std::string, std::string> Listing;
    const Listing clear = {{"text.txt", "14 2 63"}, {"bin/noise.bin", "0 0 10"}, {"empty.txt", "0 0 10"},
                           {"one.txt", "0 0 10"},   {"runs.txt", "8 0 20"},      {"nothing/", "0 0 20"}};
    const Listing aes = {{"text.txt", "14 2 63"}, {"bin/noise.bin", "0 0 51"}, {"empty.txt", "0 0 51"},
                         {"one.txt", "0 0 51"},   {"runs.txt", "8 0 51"},      {"nothing/", "0 0 20"}};
    const Listing traditional = {{"text.txt", "14 2 63"}, {"bin/noise.bin", "0 0 20"}, {"empty.txt", "0 0 20"},
                                 {"one.txt", "0 0 20"},   {"runs.txt", "8 0 20"},      {"nothing/", "0 0 20"}};
    struct Cipher {
        const char* label;
        std::vector<std::string> options;
        const Listing& listing;
        bool bsdtar, python;
    } ciphers[] = {
        {"in the clear", {}, clear, true, true},
        {"AES", {"--password-file", scratch + "/password.txt"}, aes, false, false},
        {"traditional", {"--password-file", scratch + "/password.txt", "--legacy-encryption"}, traditional, false,
         true},
    };
    for (const Cipher& c : ciphers) {
        SCOPED_TRACE(c.label);
        std::string image = scratch + "/out.exe", out = scratch + "/out";
        std::vector<std::string> options = {"--method", "lzma"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        Command built = Build(options, {source}, image);
        ASSERT_EQ(built.exitCode, 0) << built.output;
        EXPECT_EQ(EntryMethods(image), c.listing);
        std::vector<std::string> peers = {"7z x -tzip -y -p'lzma secret' -o\"$1\" \"$0\" >/dev/null"};
        if (c.bsdtar)
            peers.push_back("mkdir \"$1\" && bsdtar -xf \"$0\" -C \"$1\"");
        if (c.python)
            peers.push_back("python3 -c \"import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                            "z.setpassword(b'lzma secret'); z.extractall(sys.argv[2])\" \"$0\" \"$1\"");
        for (const std::string& peer : peers) {
            SCOPED_TRACE(peer);
            fs::remove_all(out);
            Command unpacked = RunCommand({"sh", "-c", peer, image, out});
            EXPECT_EQ(unpacked.exitCode, 0) << unpacked.output;
            EXPECT_EQ(Contents(out), Contents(source));
        }
        // And the stub itself, the password typed into its prompt.
        std::string drive = scratch + "/c";
        fs::remove_all(drive);
        std::vector<std::string> typed;
        if (!c.options.empty())
            typed = {"--type", "402=lzma secret", "--click", "1"};
        Command run = Unpack(image, drive, typed);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(Contents(drive + "/out"), Contents(source));
    }
    Command described = RunCommand({SfxbuildPath(), "--describe", scratch + "/out.exe"});
    EXPECT_NE(described.output.find("methods:             1 deflate, 1 lzma, 4 store"), std::string::npos)
        << described.output;
    fs::remove_all(scratch);
}

// A file too large to compress whole goes through liblzma's streaming
// encoder; a spanned set carries LZMA entries across its volumes.
TEST(SfxbuildFolders, LzmaStreamsLargeFilesAndSpansVolumes)
{
    REQUIRE_RUNNER();
    REQUIRE_TOOL("7z");
    std::string scratch = MakeScratchFolder(), source = scratch + "/source";
    // Mostly zeros, which even liblzma's slowest search packs quickly.
    std::string big((33u << 20) + 5, '\0');
    for (size_t at : {size_t(0), big.size() / 2, big.size() - 6})
        big.replace(at, 6, "marked");
    WriteFile(source + "/big.img", big);
    WriteFile(source + "/text.txt", Text(300000));
    std::string image = scratch + "/out.exe";
    Command built = Build({"--method", "lzma"}, {source}, image);
    ASSERT_EQ(built.exitCode, 0) << built.output;
    std::map<std::string, std::string> methods = EntryMethods(image);
    EXPECT_EQ(methods["big.img"], "14 2 63");
    EXPECT_EQ(methods["text.txt"], "14 2 63");
    Command tested = RunCommand({"7z", "t", "-tzip", image});
    EXPECT_EQ(tested.exitCode, 0) << tested.output;

    // Noise between two copies of a text, too far apart for deflate: an
    // LZMA entry of some 150 KB, over two volumes at least after any stub.
    fs::create_directories(scratch + "/set");
    fs::remove(source + "/big.img");
    WriteFile(source + "/text.txt", Text(300000) + RandomBytes(150000, 2) + Text(300000));
    built = Build({"--method", "lzma", "--span", "100000"}, {source}, scratch + "/set/SETUP.EXE");
    ASSERT_EQ(built.exitCode, 0) << built.output;
    int disks = 0;
    while (FileExists(scratch + "/set/disk" + std::to_string(disks + 1) + "/SETUP.ZIP"))
        ++disks;
    ASSERT_GE(disks, 2);
    // The central directory, on the last disk, names the method.
    std::string last = ReadFileBytes(scratch + "/set/disk" + std::to_string(disks) + "/SETUP.ZIP");
    size_t record = last.find("PK\x01\x02");
    ASSERT_NE(record, std::string::npos);
    EXPECT_EQ(static_cast<uint8_t>(last[record + 10]), 14);
    fs::remove_all(scratch);
}

}  // namespace
