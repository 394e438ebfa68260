// Finished archives as the builder's source, made by real tools at test
// time: each is either repacked or transcoded into an image that the stub
// unzips on the native layer exactly as a reference extractor unzips the
// input, and that every peer reads; or it is refused at build time with a
// message, leaving nothing behind.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "launch/launch_state.h"
#include "platform/posix/native_control.h"
#include "support/host_tools.h"
#include "support/image_builder.h"
#include "support/sample_tree.h"
#include "ui/password_prompt.h"

namespace fs = std::filesystem;

namespace {

// The password every encrypting case uses. RunImage types it into the image's prompt, the builder
// reads it from --password-file, and ExpectPeersRead passes it to unzip and 7z.
const char PASSWORD[] = "Secret-42";

// Runs the command through the shell and returns std::system's raw status. Callers only compare it
// with 0.
int Shell(const std::string& command) { return std::system(command.c_str()); }

// Single quotes keep the shell from splitting paths that hold spaces. A path must not itself
// contain a single quote.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// {sfx} stands for "sfxbuild --stub STUB", {pw} for the password. Commands
// run in the source tree and write ../{a}, the archive named after its kind
// (the tools add their own endings); the reference runs in the scratch
// folder and unpacks into reference/.
struct RepackCase {
    // The case's label. It is printed by PrintTo and turned into the gtest parameter name by the
    // lambda at the end of the suite.
    const char* name;
    // Substituted for {a}. Make writes ../{a} from inside the source tree, so the archive lands in
    // the scratch folder, where the reference and BuildImage find it under the same name.
    const char* file;
    // The tool the make command relies on. The test requires it together with the peers that
    // ExpectPeersRead always runs.
    const char* needs;
    // Shell command that turns the sample tree into the archive. A nonzero status stops the case
    // before the builder runs.
    const char* make;
    // Shell command that fills reference/. It is empty only in refused cases, which return before
    // it would run.
    const char* reference;
    bool password;        // the builder gets --password-file
    const char* refusal;  // "" when the image must unzip like the reference
};

// Info-ZIP reference: -o overwrites without asking, so an extraction never stops for input.
#define UNZIP_REF "unzip -q -o {a} -d reference"
// 7-Zip reference: -y answers every question with yes. The password is given to every case that
// uses this macro, including unencrypted ones.
#define SEVENZIP_REF "7z x -y -p{pw} -oreference {a} >/dev/null"
#define PY_ZIP(method, target) \
    "python3 -c \"import os,sys,zipfile\n" \
    "with zipfile.ZipFile(" target ",'w',zipfile." method ") as z:\n" \
    "  for d,ds,fs in sorted(os.walk('.')):\n" \
    "    for n in sorted(ds+fs): z.write(os.path.join(d,n))\""

// Each case either leaves refusal empty, so the image must extract exactly as its reference does,
// or names a substring the builder's messages must contain when it refuses.
const RepackCase CASES[] = {
    {"zip", "archive.zip", "zip", "zip -q -r -9 ../{a} .", UNZIP_REF, false, ""},
    {"zip to a pipe", "archive.zip", "zip", "zip -q -r - . | cat > ../{a}", UNZIP_REF, false, ""},
    {"zip from stdin", "archive.zip", "zip", "cat data/prose.txt | zip -q ../{a} -", UNZIP_REF, false, ""},
    {"zip traditional encryption", "archive.zip", "zip", "zip -q -r -P {pw} ../{a} .", "unzip -q -o -P {pw} {a} -d reference",
     false, ""},
    {"zip streamed, encrypted", "archive.zip", "zip", "zip -q -r -P {pw} - . | cat > ../{a}",
     "unzip -q -o -P {pw} {a} -d reference", true, ""},
    {"7z bzip2", "archive.zip", "7z", "7z a -tzip -mm=BZip2 ../{a} . >/dev/null", SEVENZIP_REF, false, ""},
    {"7z lzma", "archive.zip", "7z", "7z a -tzip -mm=LZMA ../{a} . >/dev/null", SEVENZIP_REF, false, ""},
    {"7z ppmd", "archive.zip", "7z", "7z a -tzip -mm=PPMd ../{a} . >/dev/null", SEVENZIP_REF, false, ""},
    {"7z aes", "archive.zip", "7z", "7z a -tzip -p{pw} -mem=AES256 ../{a} . >/dev/null", SEVENZIP_REF, true, ""},
    // AES around a method the stub reads is copied as it is: the image asks
    // for the password, the builder needs none.
    {"7z aes without password", "archive.zip", "7z", "7z a -tzip -p{pw} -mem=AES256 ../{a} . >/dev/null", SEVENZIP_REF,
     false, ""},
    {"7z aes-128 without password", "archive.zip", "7z", "7z a -tzip -p{pw} -mem=AES128 -mx1 ../{a} . >/dev/null",
     SEVENZIP_REF, false, ""},
    // Around another method, the entry must be unpacked: that needs the password.
    {"7z aes around bzip2 without password", "archive.zip", "7z",
     "7z a -tzip -p{pw} -mem=AES256 -mm=BZip2 ../{a} . >/dev/null", "", false,
     "is encrypted, and its bzip2 data is unpacked and packed again here: give its password"},
    {"7z deflate64", "archive.zip", "7z", "7z a -tzip -mm=Deflate64 ../{a} . >/dev/null", "", false,
     "compression method (9"},
    {"7z archive", "archive.7z", "7z", "7z a -t7z ../{a} . >/dev/null", SEVENZIP_REF, false, ""},
    {"7z archive, encrypted names", "archive.7z", "7z", "7z a -t7z -p{pw} -mhe=on ../{a} . >/dev/null", "", true,
     "encrypted"},
    {"python bzip2", "archive.zip", "python3", PY_ZIP("ZIP_BZIP2", "'../{a}'"), SEVENZIP_REF, false, ""},
    {"python lzma", "archive.zip", "python3", PY_ZIP("ZIP_LZMA", "'../{a}'"), SEVENZIP_REF, false, ""},
    {"python unseekable", "archive.zip", "python3", PY_ZIP("ZIP_DEFLATED", "sys.stdout.buffer") " | cat > ../{a}", UNZIP_REF,
     false, ""},
    {"python junk between entries", "archive.zip", "python3",
     "python3 -c \"import os,zipfile\n"
     "f=open('../{a}','wb')\n"
     "z=zipfile.ZipFile(f,'w',zipfile.ZIP_DEFLATED)\n"
     "for d,ds,fs in sorted(os.walk('.')):\n"
     "  for n in sorted(fs): z.write(os.path.join(d,n)); f.write(b'JUNK'*7)\n"
     "z.close()\"",
     UNZIP_REF, false, ""},
    {"odd disk numbers", "archive.zip", "python3",
     "zip -q -r ../plain.zip . && python3 -c \"d=bytearray(open('../plain.zip','rb').read())\n"
     "e=d.rfind(b'PK\\x05\\x06'); d[e+4:e+8]=b'\\x01\\x00\\x01\\x00'\n"
     "open('../{a}','wb').write(d)\"",
     "unzip -q -o plain.zip -d reference", false, ""},
    {"bsdtar zip", "archive.zip", "bsdtar", "bsdtar --format zip -cf ../{a} .", UNZIP_REF, false, ""},
    {"bsdtar tar.xz", "archive.tar.xz", "bsdtar", "bsdtar -cJf ../{a} .", "mkdir reference && bsdtar -xf {a} -C reference",
     false, ""},
    {"bsdtar tar.zst", "archive.tar.zst", "bsdtar", "bsdtar --zstd -cf ../{a} .",
     "mkdir reference && bsdtar -xf {a} -C reference", false, ""},
    {"bsdtar cpio", "archive.cpio", "bsdtar", "bsdtar --format newc -cf ../{a} .",
     "mkdir reference && bsdtar -xf {a} -C reference", false, ""},
    {"bsdtar iso", "archive.iso", "bsdtar", "bsdtar --format iso9660 -cf ../{a} .",
     "mkdir reference && bsdtar -xf {a} -C reference", false, ""},
    {"self-extractor", "archive.exe", "zip", "{sfx} . ../{a} >/dev/null", "unzip -q -o {a} -d reference; test $? -le 1",
     false, ""},
    {"self-extractor behind a prefix (dd)", "archive.exe", "zip",
     "{sfx} . ../sfx.exe >/dev/null && dd if=/dev/urandom of=../{a} bs=999 count=1 status=none &&"
     " dd if=../sfx.exe of=../{a} bs=999 seek=1 status=none",
     "unzip -q -o {a} -d reference; test $? -le 1", false, ""},
    {"damaged data", "archive.zip", "python3",
     "zip -q -r -0 ../{a} . && python3 -c \"d=open('../{a}','rb').read()\n"
     "open('../{a}','wb').write(d.replace(b'Read me first', b'Read me f1rst'))\"",
     "", false, "is damaged"},
    {"padded after the end (dd)", "archive.zip", "zip",
     "zip -q -r ../plain.zip . && cp ../plain.zip ../{a} && dd if=/dev/zero bs=300 count=1 status=none >> ../{a}",
     "unzip -q -o plain.zip -d reference", false, ""},
};

// Replaces every occurrence of each placeholder, searching again from the front after each
// replacement. A value must therefore not contain its own placeholder. Example: "zip -q -r -P {pw}
// ../{a} ." becomes "zip -q -r -P Secret-42 ../archive.zip .".
std::string Expand(std::string text, const RepackCase& c) {
    const std::pair<std::string, std::string> fields[] = {
        {"{a}", c.file},
        {"{sfx}", Quoted(SfxbuildPath()) + " --stub " + Quoted(StubImagePath())},
        {"{pw}", PASSWORD},
    };
    for (const auto& [field, value] : fields)
        for (size_t at; (at = text.find(field)) != std::string::npos;) text.replace(at, field.size(), value);
    return text;
}

// Runs the image in automatic mode, answering the password prompt.
std::vector<std::string> RunImage(const BuiltImage& image, const std::string& driveC, bool encrypted) {
    // Clears native state a previous case may have left, so drive mappings, queued events and
    // message boxes start empty. The reset at the end does the same for the next run.
    NativeReset();
    fs::create_directories(driveC);
    // Drive C is a scratch folder, so whatever the stub writes lands under driveC and nowhere
    // else.
    EXPECT_TRUE(NativeMapDrive('C', driveC.c_str()));
    EXPECT_TRUE(NativeMapDrive('D', image.folder.c_str()));
    // The image is mapped as D:\SETUP.EXE in its own folder, and the command line below names the
    // same path as the program.
    EXPECT_TRUE(NativeLoadImage(image.imagePath.c_str(), "D:\\SETUP.EXE"));
    // -AUTO with C:\dest has the stub unpack into driveC/dest, which the test later compares with
    // reference/.
    NativeSetCommandLine("\"D:\\SETUP.EXE\" -AUTO C:\\dest");
    if (encrypted) {
        // Both events are queued before the run, so the password dialog receives the typed text
        // and then OK when it opens.
        NativeQueueDialogEvent(NativeTypeText(IDC_PASSWORD, PASSWORD));
        NativeQueueDialogEvent(NativeCommand(IDOK));
    }
    // The program's exit status must be 0. Any messages it showed are still collected below for
    // the caller to check.
    EXPECT_EQ(NativeRunProgram(ProgramEntry), 0);
    std::vector<std::string> boxes;
    // Text of every message box the stub showed; a clean extraction is expected to show none.
    for (const BoxRecord& box : NativeBoxes()) boxes.push_back(box.text);
    NativeReset();
    return boxes;
}

// Info-ZIP unzip has no AES; the others read every image.
void ExpectPeersRead(const std::string& image, bool encrypted) {
    std::string quoted = Quoted(image), pw = PASSWORD;
    // The script exits 1 when any entry uses method 99, the WinZip AES marker. A nonzero status
    // therefore means AES, or that Python could not read the image at all; either way unzip is
    // skipped.
    bool aes = Shell("python3 -c \"import sys,zipfile\n"
                     "sys.exit(any(i.compress_type==99 for i in zipfile.ZipFile(sys.argv[1]).infolist()))\" " +
                     quoted) != 0;
    if (!aes) {
        EXPECT_EQ(Shell("unzip -tq -P " + pw + " " + quoted + " >/dev/null"), 0) << "unzip";
    }
    // 7z, bsdtar and Python are run on every image, including AES ones.
    EXPECT_EQ(Shell("7z t -p" + pw + " " + quoted + " >/dev/null"), 0) << "7z";
    EXPECT_EQ(Shell("bsdtar -tf " + quoted + " >/dev/null"), 0) << "bsdtar";
    // Python's zipfile command line takes no password, so an encrypted image is only listed, not
    // tested.
    std::string python = encrypted ? "-l" : "-t";
    EXPECT_EQ(Shell("python3 -m zipfile " + python + " " + quoted + " >/dev/null"), 0) << "python";
}

// gtest calls this to print the parameter, so failure messages show the case's name instead of raw
// bytes.
void PrintTo(const RepackCase& c, std::ostream* out) { *out << c.name; }

class SfxbuildRepackTest : public ::testing::TestWithParam<RepackCase> {};

TEST_P(SfxbuildRepackTest, UnzipsLikeTheInputOrIsRefused) {
    const RepackCase& c = GetParam();
    if (SfxbuildPath().empty()) GTEST_SKIP() << "no sfxbuild in this build";
    // Every case needs all five peers as well as its own tool, because the build, the reference
    // and ExpectPeersRead use them.
    for (const char* tool : {c.needs, "zip", "unzip", "7z", "bsdtar", "python3"}) REQUIRE_TOOL(tool);
    // Child processes inherit the environment, so every tool and the builder convert DOS times
    // with the same zone.
    setenv("TZ", "UTC", 1);

    std::string scratch = MakeScratchFolder();
    std::string source = scratch + "/source";
    // The sample tree is the input to make. The extracted tree is compared with reference/, not
    // with this tree.
    MakeSampleTree(source);
    ASSERT_EQ(Shell("cd " + Quoted(source) + " && " + Expand(c.make, c)), 0) << c.make;
    std::vector<std::string> options;
    // Only cases marked password hand the builder the file, which holds the password and a
    // newline. The other encrypted cases must build without it.
    if (c.password) {
        WriteFileBytes(scratch + "/password.txt", std::string(PASSWORD) + "\n");
        options = {"--password-file", scratch + "/password.txt"};
    }
    BuiltImage image = BuildImage(ReadFileBytes(scratch + "/" + c.file), options, "", true);

    // A refused case must end with a nonzero status, the expected message, and neither the image
    // nor its temporary file on disk.
    if (*c.refusal) {
        EXPECT_NE(image.exitCode, 0);
        EXPECT_NE(image.messages.find(c.refusal), std::string::npos) << image.messages;
        EXPECT_FALSE(FileExists(image.imagePath));
        EXPECT_FALSE(FileExists(image.imagePath + ".sfxbuild-tmp"));
        fs::remove_all(scratch);
        return;
    }
    ASSERT_EQ(image.exitCode, 0) << image.messages;
    // The reference runs in the scratch folder only after a successful build, and must itself
    // succeed.
    ASSERT_EQ(Shell("cd " + Quoted(scratch) + " && " + Expand(c.reference, c)), 0) << c.reference;
    std::string make = c.make;
    // Decides whether RunImage answers a prompt. For example, "7z aes without password" has
    // password false, but its make contains "-p{pw}", so encrypted is true.
    bool encrypted = c.password || make.find("-P ") != std::string::npos || make.find("-p{pw}") != std::string::npos;
    std::vector<std::string> boxes = RunImage(image, scratch + "/c", encrypted);
    // gtest evaluates the streamed message only when the check fails, that is, when boxes has an
    // element, so front() always has one to read.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    // The destination must match the reference file for file, as ReadTree reads both trees.
    EXPECT_EQ(ReadTree(scratch + "/c/dest"), ReadTree(scratch + "/reference"));
    ExpectPeersRead(image.imagePath, encrypted);
    fs::remove_all(scratch);
}

// Parameter names may hold only letters, digits and underscores, so every other character becomes
// '_'. For example, "self-extractor behind a prefix (dd)" becomes
// "self_extractor_behind_a_prefix__dd_".
INSTANTIATE_TEST_SUITE_P(Archives, SfxbuildRepackTest, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<RepackCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

}  // namespace

namespace {

// What the copy keeps besides the data: names, times, entry and archive
// comments, as Python reads them from the input and from the image.
TEST(SfxbuildRepack, KeepsNamesTimesAndComments) {
    // Each test skips itself when the build has no builder, instead of failing.
    if (SfxbuildPath().empty()) GTEST_SKIP() << "no sfxbuild in this build";
    REQUIRE_TOOL("python3");
    std::string scratch = MakeScratchFolder();
    // Prints the archive comment, then each entry's name, time, comment and CRC. Run on input and
    // image, equal output means the copy kept all of them.
    const char* list =
        "python3 -c \"import sys,zipfile\n"
        "z=zipfile.ZipFile(sys.argv[1])\n"
        "print(z.comment)\n"
        "for i in z.infolist(): print(i.filename, i.date_time, i.comment, i.CRC)\" ";
    // The first entry's name holds UTF-8 bytes, and both times use even seconds, which DOS times
    // store exactly at their 2-second step.
    ASSERT_EQ(Shell("cd " + Quoted(scratch) +
                    " && python3 -c \"import zipfile\n"
                    "with zipfile.ZipFile('in.zip','w',zipfile.ZIP_DEFLATED) as z:\n"
                    "  z.comment=b'archive comment'\n"
                    "  i=zipfile.ZipInfo('docs/r\\xc3\\xa9sum\\xc3\\xa9.txt',(2019,3,4,5,6,8)); i.comment=b'entry comment'\n"
                    "  z.writestr(i,'text '*100)\n"
                    "  z.writestr(zipfile.ZipInfo('b.bin',(2001,2,3,4,5,6)),bytes(range(256)))\" && " +
                    list + "in.zip > in.txt"),
              0);
    BuiltImage image = BuildImage(ReadFileBytes(scratch + "/in.zip"), {}, "", true);
    ASSERT_EQ(image.exitCode, 0) << image.messages;
    // The same listing is run on the image: a Python reader must find the archive inside the
    // self-extractor as it finds it in in.zip.
    ASSERT_EQ(Shell(list + Quoted(image.imagePath) + " > " + Quoted(scratch + "/out.txt")), 0);
    EXPECT_EQ(ReadFileBytes(scratch + "/out.txt"), ReadFileBytes(scratch + "/in.txt"));
    fs::remove_all(scratch);
}

}  // namespace

namespace {

// Each entry of an archive as "method" and "=" when its data is byte for
// byte that of the same entry in `reference` (copied, not packed again), and
// whether every entry unpacks to the reference's content.
std::string RawListing(const std::string& archive, const std::string& reference) {
    // For each entry, the script reads the local header's name and extra lengths at header_offset
    // + 26, skips both, and takes compress_size raw bytes. It prints name:method, then "=" when
    // those bytes equal the reference entry's, then " DIFFERENT" when the unpacked content
    // differs.
    std::string script = "python3 -c \"import struct, sys, zipfile\n"
                         "def raw(path):\n"
                         "  z, f, out = zipfile.ZipFile(path), open(path, 'rb'), {}\n"
                         "  for i in z.infolist():\n"
                         "    f.seek(i.header_offset + 26); n, e = struct.unpack('<HH', f.read(4)); f.seek(n + e, 1)\n"
                         "    out[i.filename] = (i.compress_type, f.read(i.compress_size), z.read(i))\n"
                         "  return out\n"
                         "a, b = raw(sys.argv[1]), raw(sys.argv[2])\n"
                         "print(' '.join('%s:%d%s%s' % (n, m, '=' * (d == b[n][1]),\n"
                         "                 '' if c == b[n][2] else ' DIFFERENT') for n, (m, d, c) in sorted(a.items())))\" " +
                         Quoted(archive) + " " + Quoted(reference) + " > " + Quoted(archive + ".txt");
    // Any Python failure gives "unreadable". This includes an entry missing from the reference,
    // which raises KeyError.
    if (Shell(script) != 0) return "unreadable";
    std::string listing = ReadFileBytes(archive + ".txt");
    // Only the first line is kept, dropping the newline Python prints.
    return listing.substr(0, listing.find('\n'));
}

// Entries in the method asked for are copied; the others are unpacked and
// packed again with it (LZMA, deflate or stored, whichever is smallest
// where it may fall back). Without --method stored and deflated entries are
// copied and the rest deflated.
TEST(SfxbuildRepack, MethodDecidesWhatIsCopiedAndWhatIsPackedAgain) {
    if (SfxbuildPath().empty()) GTEST_SKIP() << "no sfxbuild in this build";
    REQUIRE_TOOL("python3");
    std::string scratch = MakeScratchFolder();
    // All five entries share one text, except e.bin, whose 30,000 seeded random bytes do not
    // compress. The four texts are stored with LZMA (14), deflate (8), bzip2 (12) and no
    // compression (0).
    ASSERT_EQ(Shell("cd " + Quoted(scratch) +
                    " && python3 -c \"import random, zipfile\n"
                    "text = ''.join('line %d of the repacked text\\n' % (i * 31 % 500) for i in range(4000)).encode()\n"
                    "r = random.Random(5); noise = bytes(r.randrange(256) for _ in range(30000))\n"
                    "with zipfile.ZipFile('in.zip', 'w') as z:\n"
                    "  for name, method in (('a.txt', zipfile.ZIP_LZMA), ('b.txt', zipfile.ZIP_DEFLATED),\n"
                    "                       ('c.txt', zipfile.ZIP_BZIP2), ('d.txt', zipfile.ZIP_STORED)):\n"
                    "    z.writestr(name, text, method)\n"
                    "  z.writestr('e.bin', noise)\""),
              0);
    const struct {
        std::vector<std::string> options;
        const char* listing;
    } cases[] = {
        {{}, "a.txt:8 b.txt:8= c.txt:8 d.txt:0= e.bin:0="},
        {{"--method", "lzma"}, "a.txt:14= b.txt:14 c.txt:14 d.txt:14 e.bin:0="},
        {{"--method", "deflate"}, "a.txt:8 b.txt:8= c.txt:8 d.txt:8 e.bin:0="},
        {{"--method", "store"}, "a.txt:0 b.txt:0 c.txt:0 d.txt:0= e.bin:0="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "no --method" : c.options[1]);
        BuiltImage image = BuildImage(ReadFileBytes(scratch + "/in.zip"), c.options, "", true);
        ASSERT_EQ(image.exitCode, 0) << image.messages;
        EXPECT_EQ(RawListing(image.imagePath, scratch + "/in.zip"), c.listing);
        // Each build's own folder is removed, so the next --method run starts without the previous
        // image.
        fs::remove_all(image.folder);
    }
    fs::remove_all(scratch);
}

}  // namespace
