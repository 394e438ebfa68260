// The builder's branding and checks of images: icons and version texts
// written as resources (read back by tests/tools/read_image.py, a reader of
// the PE format that shares nothing with the builder), the password flag for
// encrypted archives, and --describe on good, damaged, signed and spanned
// images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/image_builder.h"

namespace {

// Joins a path relative to the source tree onto SFX_SOURCE_DIR, which the build defines; the
// helper scripts under tests/tools are found this way.
std::string Source(const char* path)
{
    return std::string(SFX_SOURCE_DIR) + "/" + path;
}

// Runs the command through popen and returns everything it writes to standard output; standard
// error is captured only when the command itself adds 2>&1. When status is given it receives the
// exit code, or -1 when the child did not exit normally. If popen fails, the result is empty and
// status keeps its prior value, which is why callers set it to -1 first.
std::string Shell(const std::string& command, int* status = nullptr)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        // Reads until fread returns 0, which covers both the end of the output and a read error;
        // pclose then waits for the command to finish.
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, got);
        int rc = pclose(pipe);
        if (status)
            *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    return out;
}

// Splits on '\n' and keeps only text that a newline ends, so "a\nb" gives just "a" and an
// unterminated last line is dropped.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Runs read_image.py on the image, adding the icon file as a second argument only when one is
// given, and returns the report one line per element. Errors are merged into the same lines, so a
// failing reader shows up in the assertions' Joined output.
std::vector<std::string> ReadImage(const std::string& path, const std::string& icon = "")
{
    return Lines(Shell("python3 '" + Source("tests/tools/read_image.py") + "' '" + path + "' " +
                       (icon.empty() ? "" : "'" + icon + "'") + " 2>&1"));
}

// Keeps the lines that begin with lead: rfind from position 0 can only match at the start. The
// trailing space in a lead such as "resource 3 " keeps "resource 30" out.
std::vector<std::string> Matching(const std::vector<std::string>& lines, const std::string& lead)
{
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.rfind(lead, 0) == 0)
            found.push_back(line);
    return found;
}

// An exact whole-line match, unlike Matching's prefix test.
bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Rebuilds the report text for failure messages, ending each line with '\n'.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Has image_fixtures.py write app.ico into the folder and returns its path. The script's exit
// status is not checked, so a failed fixture only shows up later as a missing or bad icon.
std::string MakeIcon(const std::string& folder)
{
    std::string path = folder + "/app.ico";
    Shell("python3 '" + Source("tests/tools/image_fixtures.py") + "' icon '" + path + "'");
    return path;
}

// A small archive made by zip, or by Python where zip is missing.
std::string ToolZip(bool encrypted)
{
    // A fresh folder per call, so the plain and encrypted archives never share files.
    std::string folder = MakeScratchFolder();
    WriteFileBytes(folder + "/a.txt", "some text for the archive\n");
    // 3000 equal bytes shrink greatly under deflate, so the archive holds an entry that zip
    // compresses.
    WriteFileBytes(folder + "/b.bin", std::string(3000, 'b'));
    std::string cd = "cd '" + folder + "' && ";
    int status = -1;
    // zip -P encrypts each entry with the traditional PKWARE scheme under the password "secret";
    // -q keeps zip's listing out of the output.
    Shell(cd + (encrypted ? "zip -q -P secret out.zip a.txt b.bin" : "zip -q out.zip a.txt b.bin"), &status);
    // A zip failure is reported but does not stop the test, which goes on with whatever out.zip
    // holds.
    EXPECT_EQ(status, 0) << "zip is needed (scripts/setup.sh installs it)";
    return ReadFileBytes(folder + "/out.zip");
}

bool IsRealStub(const std::string& path)
{
    // A stub counts as the build's own when the bytes ".rsrc" appear anywhere in it. The branding
    // tests take this to mean the stub already has a resource section, and they expect a manifest
    // only then.
    return ReadFileBytes(path).find(".rsrc") != std::string::npos;
}

// One stub per run of a branding test: a label for SCOPED_TRACE and the stub file's path.
struct StubCase {
    const char* label;
    std::string path;
};

// The synthetic stub with its PE headers moved up from 0x80 to 0x40: room
// for two more section table entries, a resource section and the archive's.
std::string StubWithRoomForTwoSections(bool pe32Plus)
{
    std::string stub = SyntheticStub(pe32Plus);
    // Covers the 4-byte PE signature and 20-byte COFF header (24), the optional header (224 bytes
    // for PE32, 240 for PE32+) and two 40-byte section table entries. That is 328 bytes for PE32
    // and 344 for PE32+.
    size_t headers = 24 + (pe32Plus ? 240 : 224) + 2 * 40;
    std::string moved = stub.substr(0x80, headers);
    // The headers were copied out first because this fill overwrites their source. It zeroes
    // everything from 0x40 to the old end of the headers, so no stale bytes of the old table
    // remain behind the moved copy.
    std::fill(stub.begin() + 0x40, stub.begin() + 0x80 + headers, '\0');
    stub.replace(0x40, headers, moved);
    // Offset 60 (0x3C) holds e_lfanew, where the PE headers start. Only its low byte is written;
    // the upper bytes keep the zeros of the old value 0x80.
    stub[60] = 0x40;
    return stub;
}

std::vector<StubCase> Stubs()
{
    // Both synthetic stubs are written into a new scratch folder on each call. The build's stub is
    // added only when IsRealStub finds a resource section, so builds without it still test the two
    // new-section cases.
    std::string folder = MakeScratchFolder();
    WriteFileBytes(folder + "/pe32.exe", StubWithRoomForTwoSections(false));
    WriteFileBytes(folder + "/pe32plus.exe", StubWithRoomForTwoSections(true));
    std::vector<StubCase> stubs = {{"PE32 without resources: a new section", folder + "/pe32.exe"},
                                   {"PE32+ without resources: a new section", folder + "/pe32plus.exe"}};
    if (IsRealStub(StubImagePath()))
        stubs.push_back({"the build's stub", StubImagePath()});
    return stubs;
}

// Expands to a bare if statement that skips the test when sfxbuild was not built. It must stand as
// a statement in a test body, since GTEST_SKIP returns from the enclosing function.
#define REQUIRE_BUILDER() \
    if (SfxbuildPath().empty()) GTEST_SKIP() << "no sfxbuild in this build"

}  // namespace

// Every image of the icon file becomes an icon resource, listed by one
// group; the version block holds the author's texts; the PE stays valid with
// the archive last (the resource section grows, what follows it moves).
TEST(SfxbuildBranding, WritesIconsAndVersionAsResourcesOfAValidImage)
{
    REQUIRE_BUILDER();
    // One plain two-entry archive is shared by every stub, which matches the "zip 2" line the
    // reader must report.
    std::string zip = ToolZip(false);
    for (const StubCase& stub : Stubs()) {
        SCOPED_TRACE(stub.label);
        // A new icon per stub. The icon is also passed to the reader, which compares the written
        // icon resources with the file's images and reports the result as "icons-match-file".
        std::string icon = MakeIcon(MakeScratchFolder());
        // The texts carry non-ASCII characters (Ü, ©), so their encoding into the version block is
        // checked end to end by an independent reader.
        BuiltImage built = BuildImage(zip,
                                      {"--icon", icon, "--product-name", "Tool Übersetzer", "--product-version",
                                       "2.5 beta", "--file-version", "2.5.0.17", "--company", "Example Works",
                                       "--description", "Tool setup", "--copyright", "© 2026 Example Works"},
                                      stub.path);
        ASSERT_EQ(built.exitCode, 0) << built.messages;
        std::vector<std::string> found = ReadImage(built.imagePath, icon);
        EXPECT_EQ(Matching(found, "problem"), std::vector<std::string>()) << Joined(found);
        // The archive's section must be the last one listed. 17 is the length of "section _morvek_
        // ", so the rest of that line is ignored.
        EXPECT_EQ(Matching(found, "section").back().substr(0, 17), "section _morvek_ ");
        EXPECT_TRUE(Has(found, "zip 2")) << Joined(found);
        // Four icon images are expected: one group resource listing them and four resources of
        // type 3, the icon type.
        EXPECT_TRUE(Has(found, "icon-group 4"));
        EXPECT_EQ(Matching(found, "resource 3 ").size(), 4u);
        EXPECT_TRUE(Has(found, "icons-match-file yes"));
        // The fixed file version is --file-version as given. The product's fixed version comes
        // from "2.5 beta" by keeping its numbers and padding with zeros, so 2.5 becomes 2.5.0.0.
        EXPECT_TRUE(Has(found, "fixed 2.5.0.17 2.5.0.0"));
        // No option gives OriginalFilename; the expected value is the product name plus ".exe".
        for (const char* line : {"version CompanyName=Example Works", "version FileDescription=Tool setup",
                                 "version FileVersion=2.5.0.17", "version LegalCopyright=© 2026 Example Works",
                                 "version OriginalFilename=Tool Übersetzer.exe", "version ProductName=Tool Übersetzer",
                                 "version ProductVersion=2.5 beta"})
            EXPECT_TRUE(Has(found, line)) << line << "\n" << Joined(found);
        // Only the build's stub brings a manifest, which must survive the rewrite; the synthetic
        // stubs must not gain one.
        EXPECT_EQ(Matching(found, "manifest").size(), IsRealStub(stub.path) ? 1u : 0u);
        int status = -1;
        // Two separate ZIP readers must accept the image: unzip tests every entry and bsdtar lists
        // them. The status stays 0 only when both succeed.
        Shell("unzip -tqq '" + built.imagePath + "' >/dev/null 2>&1 && bsdtar -tf '" + built.imagePath +
                  "' >/dev/null 2>&1",
              &status);
        EXPECT_EQ(status, 0) << "unzip or bsdtar refuses the image";
        // sfxbuild's own --describe checks must pass too; its report is discarded here.
        Shell("'" + SfxbuildPath() + "' --describe '" + built.imagePath + "' >/dev/null 2>&1", &status);
        EXPECT_EQ(status, 0) << "the image's own checks fail";
    }
}

TEST(SfxbuildBranding, FieldsLeftOutFallBackOnEachOtherThenOnTheStub)
{
    REQUIRE_BUILDER();
    // The fallbacks end at the stub's own version texts, so this test needs a stub with resources
    // and is skipped without one.
    if (!IsRealStub(StubImagePath()))
        GTEST_SKIP() << "needs the build's stub (scripts/build.sh win32)";
    // Each case pairs options with the lines the reader must print. With none, the stub's texts
    // and 1.0 stand; product name and description stand in for each other; one version fills in
    // the other.
    const struct {
        std::vector<std::string> options;
        std::vector<std::string> expected;
    } cases[] = {
        {{}, {"version FileDescription=Morvek Self-Extractor", "version ProductName=Morvek Self-Extractor",
              "version FileVersion=1.0", "fixed 1.0.0.0 1.0.0.0"}},
        {{"--product-name", "Tool"},
         {"version FileDescription=Tool", "version ProductName=Tool", "version FileVersion=1.0",
          "version ProductVersion=1.0", "version OriginalFilename=Tool.exe"}},
        {{"--description", "Installs Tool", "--product-version", "3.1"},
         {"version FileDescription=Installs Tool", "version ProductName=Installs Tool", "version FileVersion=3.1",
          "version ProductVersion=3.1", "fixed 3.1.0.0 3.1.0.0"}},
        {{"--file-version", "4.2.1"},
         {"version FileVersion=4.2.1", "version ProductVersion=4.2.1", "fixed 4.2.1.0 4.2.1.0"}},
    };
    std::string zip = ToolZip(false);
    // The stub's report is read once. It is used to compare manifests and, for the unbranded case,
    // every resource line.
    std::vector<std::string> stubLines = ReadImage(StubImagePath());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "no branding" : c.options[0]);
        BuiltImage built = BuildImage(zip, c.options);
        ASSERT_EQ(built.exitCode, 0) << built.messages;
        std::vector<std::string> found = ReadImage(built.imagePath);
        for (const std::string& line : c.expected)
            EXPECT_TRUE(Has(found, line)) << line << "\n" << Joined(found);
        EXPECT_EQ(Matching(found, "manifest"), Matching(stubLines, "manifest"));
        // With no branding option, the resource lines must be exactly the stub's.
        if (c.options.empty()) {
            EXPECT_EQ(Matching(found, "resource"), Matching(stubLines, "resource"));
        }
    }
}

TEST(SfxbuildBranding, RefusesWhatCannotBeWritten)
{
    REQUIRE_BUILDER();
    std::string folder = MakeScratchFolder();
    std::string icon = MakeIcon(folder);
    std::string cut = ReadFileBytes(icon);
    // Dropping the last 10 bytes makes data the icon's directory points at run past the file's
    // end.
    WriteFileBytes(folder + "/cut.ico", cut.substr(0, cut.size() - 10));
    WriteFileBytes(folder + "/text.ico", "not an icon at all");
    // Each case pairs a label and options with a text that must appear in the messages. In
    // "1.65536", 65536 is one past 65535, the largest 16-bit part; "caf\xE9" ends in a lone byte
    // 0xE9, which is not valid UTF-8; 1025 is one over the limit of 1024.
    const struct {
        const char* label;
        std::vector<std::string> options;
        const char* message;
    } cases[] = {
        {"icon cut short", {"--icon", folder + "/cut.ico"}, "lies outside the file"},
        {"not an icon", {"--icon", folder + "/text.ico"}, "is not an icon file"},
        {"missing icon", {"--icon", folder + "/none.ico"}, "none.ico"},
        {"file version with letters", {"--file-version", "1.2b"}, "--file-version '1.2b' is not a version"},
        {"file version too large", {"--file-version", "1.65536"}, "is not a version: give up to four numbers"},
        {"product version without numbers", {"--product-version", "beta"},
         "the file version is taken from it: give --file-version"},
        {"invalid UTF-8", {"--product-name", "caf\xE9"}, "not valid UTF-8"},
        {"text too long", {"--copyright", std::string(1025, 'c')}, "longer than 1024"},
        {"no room for a resource section and the archive's", {"--product-name", "x", "--stub", "pe32"},
         "no room in the stub's headers"},
    };
    std::string zip = ToolZip(false);
    // The synthetic PE32 stub has room in its headers for one more section.
    WriteFileBytes(folder + "/pe32.exe", SyntheticStub(false));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> options = c.options;
        // Only the no-room case has four words with "--stub" third. Its last two words are dropped
        // and the synthetic PE32 stub goes to BuildImage instead.
        bool ownStub = options.size() == 4 && options[2] == "--stub";
        if (ownStub)
            options.resize(2);
        BuiltImage built = BuildImage(zip, options, ownStub ? folder + "/pe32.exe" : "");
        // Every refusal must exit non-zero, name the problem and leave no image file behind.
        EXPECT_NE(built.exitCode, 0);
        EXPECT_NE(built.messages.find(c.message), std::string::npos) << built.messages;
        EXPECT_FALSE(FileExists(built.imagePath));
    }
}

TEST(SfxbuildImage, EncryptedEntriesGetThePasswordFlag)
{
    REQUIRE_BUILDER();
    // Encrypted archives get the flag unless --no-ask-password is given. The "--ask-password set"
    // notice appears only when no option asked for the flag.
    const struct {
        bool encrypted;
        std::vector<std::string> options;
        bool flag;
        bool notice;
    } cases[] = {
        {true, {}, true, true},
        {true, {"--ask-password"}, true, false},
        {true, {"--no-ask-password"}, false, false},
        {false, {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.encrypted ? "encrypted " : "plain ") + (c.options.empty() ? "" : c.options[0]));
        BuiltImage built = BuildImage(ToolZip(c.encrypted), c.options);
        ASSERT_EQ(built.exitCode, 0) << built.messages;
        std::string marker("RDQ\x01sfx\x02", 8);
        size_t at = built.image.find(marker);
        // The byte 29 past the marker is shifted into bits 8-15, so the 0x100 test reads that
        // byte's lowest bit: a byte of 0x01 gives 0x100 and counts as set.
        uint32_t flags = static_cast<uint8_t>(built.image[at + 29]) << 8;
        EXPECT_EQ((flags & 0x100) != 0, c.flag);
        EXPECT_EQ(built.messages.find("--ask-password set") != std::string::npos, c.notice) << built.messages;
    }
}

namespace {

std::string Describe(const std::string& path, int& status)
{
    // Merges errors into the report; status receives --describe's exit code.
    return Shell("'" + SfxbuildPath() + "' --describe '" + path + "' 2>&1", &status);
}

void FlipByte(const std::string& path, size_t at)
{
    std::string bytes = ReadFileBytes(path);
    // XOR with 0x20 changes the case of an ASCII letter, so 'm' becomes 'M' and the length stays
    // the same. at() throws if the offset lies past the end.
    bytes.at(at) ^= 0x20;
    WriteFileBytes(path, bytes);
}

bool Sign(const std::string& path)
{
    // Being static, the folder is made once per process, and later calls reuse what the first
    // signing left there.
    static const std::string certificates = MakeScratchFolder();   // made by the first signing
    int status = -1;
    Shell("python3 '" + Source("tests/tools/image_fixtures.py") + "' sign '" + path + "' '" + certificates + "' 2>&1",
          &status);
    // Success only when the signing script exits 0; the caller's assertion message names the tools
    // it needs.
    return status == 0;
}

}  // namespace

TEST(SfxbuildDescribe, ReportsWhatAnImageHoldsAndChecksItAsTheStubWould)
{
    REQUIRE_BUILDER();
    std::string zip = ToolZip(false);
    const std::string info = "made for the checks";
    // Each value is one change made to the built image before --describe runs; NONE leaves the
    // image as built.
    enum Damage {
        NONE, SIGNED, SIGNED_THEN_TEXT_CHANGED, BAD_CRC, CUT_BEFORE_END, SPANNED, WHOLE_FILE_SIGNED, TEXT_BEYOND_END,
        RUN_CLIMBS_OUT
    };
    const struct {
        const char* label;
        Damage damage;
        std::vector<std::string> options;
        // The expected exit code of --describe: 0 when every check passes, 1 when one fails.
        int status;
        std::vector<std::string> lines;   // each the start of a line of the report
    } cases[] = {
        {"good", NONE, {}, 0,
         {"flags:               crc-after-pe-header", "  information        \"made for the checks\"",
          "header CRC:          ok", "entry point:         ok", "end record:          ok", "signature:           none",
          "result:              every check passed"}},
        {"signed", SIGNED, {}, 0,
         {"header CRC:          ok", "end record:          ok, at", "signature:           ok", "result:              every"}},
        {"signed, then the header text changed", SIGNED_THEN_TEXT_CHANGED, {}, 1,
         {"header CRC:          FAILED", "signature:           ok", "result:              a check FAILED"}},
        {"CRC written wrong", BAD_CRC, {"--bad-crc"}, 1, {"header CRC:          FAILED"}},
        {"installer with its title", NONE, {"--run", "a.txt", "--title", "Tool Setup"}, 0,
         {"flags:               custom-title crc-after-pe-header installer",
          "  title:             \"Tool Setup\""}},
        {"cut before the end record", CUT_BEFORE_END, {}, 1, {"header CRC:          ok", "end record:          FAILED"}},
        {"spanned", SPANNED, {"--span", "60000"}, 0,
         {"flags:               crc-after-pe-header spanned", "spanned:             yes, volumes named .ZIP",
          "header CRC:          ok"}},
        {"CRC from the file's start, then signed", WHOLE_FILE_SIGNED, {"--crc-whole-file"}, 1,
         {"header CRC:          FAILED", "signature:           ok"}},
        {"header text and archive placed beyond the file's end", TEXT_BEYOND_END, {"--no-crc"}, 1,
         {"header text:         at 0x7FFFFF00, beyond", "end record:          FAILED"}},
        {"a run command", NONE, {"--run", "b.bin /S"}, 0, {"run command:         ok"}},
        // Changed in the image after the builder refused to write it.
        {"a run command climbing out of the folder", RUN_CLIMBS_OUT, {"--no-crc", "--run", "b.bin /S"}, 1,
         {"run command:         FAILED, the program's name '..\\b.bin'", "result:              a check FAILED"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> options = c.options;
        // Every image carries the same --info text. The good case's report line and the flipped
        // byte of SIGNED_THEN_TEXT_CHANGED both rely on it.
        options.insert(options.end(), {"--info", info});
        BuiltImage built = BuildImage(zip, options);
        ASSERT_EQ(built.exitCode, 0) << built.messages;
        // Signing comes before any other change, so in SIGNED_THEN_TEXT_CHANGED the byte flip
        // lands in an already-signed image.
        if (c.damage == SIGNED || c.damage == SIGNED_THEN_TEXT_CHANGED || c.damage == WHOLE_FILE_SIGNED) {
            ASSERT_TRUE(Sign(built.imagePath)) << "osslsigncode and openssl are needed (scripts/setup.sh)";
        }
        if (c.damage == SIGNED_THEN_TEXT_CHANGED)
            FlipByte(built.imagePath, ReadFileBytes(built.imagePath).find(info));
        if (c.damage == TEXT_BEYOND_END) {
            std::string bytes = ReadFileBytes(built.imagePath);
            size_t block = bytes.find(std::string("RDQ\x01sfx\x02", 8));
            // Archive start, header text and end record, 2 GiB out.
            for (auto [field, low] : {std::pair<size_t, char>{12, 0x10}, {16, 0}, {20, 0}})
                for (int i = 0; i < 4; ++i)
                    bytes[block + field + i] = i == 0 ? low : "\x00\xFF\xFF\x7F"[i];
            WriteFileBytes(built.imagePath, bytes);
        }
        if (c.damage == RUN_CLIMBS_OUT) {
            std::string bytes = ReadFileBytes(built.imagePath);
            // `"b.bin" /S` and `"..\b.bin"` are both 10 bytes, so the replacement keeps the
            // image's length and every later offset.
            bytes.replace(bytes.find("\"b.bin\" /S"), 10, "\"..\\b.bin\"");
            WriteFileBytes(built.imagePath, bytes);
        }
        if (c.damage == CUT_BEFORE_END)
            WriteFileBytes(built.imagePath, built.image.substr(0, built.image.rfind(std::string("PK\5\6", 4)) + 2));
        if (c.damage == SIGNED) {
            // The certificate table follows the archive: every reader still finds it.
            std::vector<std::string> found = ReadImage(built.imagePath);
            EXPECT_EQ(Matching(found, "problem"), std::vector<std::string>()) << Joined(found);
            EXPECT_TRUE(Has(found, "zip 2")) << Joined(found);
            int tools = -1;
            Shell("unzip -tqq '" + built.imagePath + "' >/dev/null 2>&1 && bsdtar -tf '" + built.imagePath +
                      "' >/dev/null 2>&1",
                  &tools);
            EXPECT_EQ(tools, 0) << "unzip or bsdtar refuses the signed image";
        }
        int status = -1;
        std::string report = Describe(built.imagePath, status);
        EXPECT_EQ(status, c.status) << report;
        std::vector<std::string> lines = Lines(report);
        // Each expected text must begin some line of the report; neither the order of those lines
        // nor the other lines are checked.
        for (const std::string& lead : c.lines)
            EXPECT_FALSE(Matching(lines, lead).empty()) << lead << "\n" << report;
    }
}

// Images packed from folders are written by another path of the builder.
TEST(SfxbuildBranding, FolderImagesAreBrandedToo)
{
    REQUIRE_BUILDER();
    std::string folder = MakeScratchFolder();
    // A folder holding only sub/a.txt; the builder is given the folder, not an archive.
    Shell("mkdir -p '" + folder + "/source/sub' && echo text > '" + folder + "/source/sub/a.txt'");
    int status = -1;
    // sfxbuild is called directly with the folder as its source; the icon and product name must
    // still reach the image.
    std::string messages = Shell("'" + SfxbuildPath() + "' --stub '" + StubImagePath() + "' --icon '" +
                                     MakeIcon(folder) + "' --product-name Tool '" + folder + "/source' '" + folder +
                                     "/tool-setup.exe' 2>&1",
                                 &status);
    ASSERT_EQ(status, 0) << messages;
    std::vector<std::string> found = ReadImage(folder + "/tool-setup.exe");
    EXPECT_EQ(Matching(found, "problem"), std::vector<std::string>()) << Joined(found);
    for (const char* line : {"icon-group 4", "version ProductName=Tool", "version OriginalFilename=Tool.exe",
                             "zip 1"})
        EXPECT_TRUE(Has(found, line)) << line << "\n" << Joined(found);
}
