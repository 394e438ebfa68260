// The builder: the configuration block and header CRC of a built image, the
// PE headers it extends, the relocated archive, and what it refuses.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/host_tools.h"

namespace {

// Little-endian read of two bytes. s.at throws std::out_of_range past the end, so reads outside
// the image end the test instead of reading garbage.
uint32_t U16(const std::string& s, size_t at)
{
    return static_cast<uint8_t>(s.at(at)) | static_cast<uint8_t>(s.at(at + 1)) << 8;
}

uint32_t U32(const std::string& s, size_t at)
{
    // Example: bytes 50 4B 03 04 give 0x04034B50, the ZIP local header signature.
    return U16(s, at) | U16(s, at + 2) << 16;
}

// Writes v little-endian over four existing bytes. s.at throws instead of growing the string.
void Put32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.at(at + i) = static_cast<char>(v >> (8 * i));
}

std::string Le16(uint32_t v)
{
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
}

std::string Le32(uint32_t v)
{
    // Low half first, so Le32(0x06054B50) gives the bytes 50 4B 05 06.
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}

uint32_t Crc(const std::string& bytes)
{
    // zlib's crc32 seeded with 0 computes the CRC-32 that ZIP records and that the header CRC
    // uses.
    return crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
}

// ReadConfig finds the configuration block by searching for these 8 bytes, and the block's fields
// follow at fixed offsets from them.
const std::string MARKER("RDQ\x01sfx\x02", 8);

// ---- ZIP fixtures written byte by byte, for layouts the zip tool never makes.

enum Descriptor { NO_DESCRIPTOR, SIGNED_16, UNSIGNED_12, SIGNED_ZIP64_24 };

struct FixtureEntry {
    std::string name;
    // Written unchanged, so the compressed size equals the real size whatever method is recorded.
    std::string data;     // stored as is
    Descriptor descriptor = NO_DESCRIPTOR;
    uint16_t method = 0;
    bool encrypted = false;   // only the flag: the layout is what matters here
};

struct FixtureLayout {
    std::string prefix;              // bytes in front of the first local header
    // With false, every offset is lowered by the prefix length. For example, with the prefix
    // "PREFIX", the first local header at byte 6 is recorded at 0.
    bool offsetsCountPrefix = true;  // false: offsets as if the prefix were absent
    // When nonzero, it replaces both sizes in the central record. 0xFFFFFFFF there is the value
    // ZIP uses to point to ZIP64 fields.
    uint32_t centralSizeOverride = 0;
};

std::string MakeZip(const std::vector<FixtureEntry>& entries, const FixtureLayout& layout = {})
{
    std::string zip = layout.prefix, central;
    // shift is 0 when offsets count the prefix, and the prefix length otherwise.
    uint32_t shift = layout.offsetsCountPrefix ? 0 : static_cast<uint32_t>(layout.prefix.size());
    for (const FixtureEntry& e : entries) {
        uint32_t at = static_cast<uint32_t>(zip.size()) - shift;
        uint32_t crc = Crc(e.data), size = static_cast<uint32_t>(e.data.size());
        bool late = e.descriptor != NO_DESCRIPTOR;
        // Flag bit 3 marks sizes and CRC as coming after the data, and bit 0 marks encryption. The
        // same flags, method and time/date value go into both the local and the central record.
        std::string common = Le16((late ? 8 : 0) | (e.encrypted ? 1 : 0)) + Le16(e.method) + Le32(0x5D8D434F);
        // A local header with bit 3 set gets zero CRC and sizes; the descriptor after the data
        // carries the real ones.
        zip += Le32(0x04034B50) + Le16(20) + common + (late ? Le32(0) + Le32(0) + Le32(0)
                                                            : Le32(crc) + Le32(size) + Le32(size)) +
               Le16(static_cast<uint32_t>(e.name.size())) + Le16(0) + e.name + e.data;
        if (e.descriptor == SIGNED_16)
            zip += Le32(0x08074B50) + Le32(crc) + Le32(size) + Le32(size);
        if (e.descriptor == UNSIGNED_12)
            zip += Le32(crc) + Le32(size) + Le32(size);
        if (e.descriptor == SIGNED_ZIP64_24)
            zip += Le32(0x08074B50) + Le32(crc) + Le32(size) + Le32(0) + Le32(size) + Le32(0);
        // The central record always carries the real CRC. Its sizes are the real ones unless an
        // override is set.
        uint32_t centralSize = layout.centralSizeOverride ? layout.centralSizeOverride : size;
        central += Le32(0x02014B50) + Le16(20) + Le16(20) + common + Le32(crc) + Le32(centralSize) +
                   Le32(centralSize) + Le16(static_cast<uint32_t>(e.name.size())) + Le16(0) + Le16(0) +
                   Le16(0) + Le16(0) + Le32(0) + Le32(at) + e.name;
    }
    uint32_t directoryAt = static_cast<uint32_t>(zip.size()) - shift;
    // The count is written to both count fields of the end record. More than 65535 entries would
    // wrap.
    uint16_t count = static_cast<uint16_t>(entries.size());
    return zip + central + Le32(0x06054B50) + Le16(0) + Le16(0) + Le16(count) + Le16(count) +
           Le32(static_cast<uint32_t>(central.size())) + Le32(directoryAt) + Le16(0);
}

std::string TwoEntryZip()
{
    // The two entries hold 13 and 300 bytes, so a built image's total size is 313.
    return MakeZip({{"readme.txt", "hello, world\n"}, {"data/values.bin", std::string(300, '\x5A')}});
}

// ---- Independent readers of a built image.

struct Section {
    std::string name;
    uint32_t virtualSize, address, rawSize, rawPointer, characteristics;
};

struct PeView {
    uint32_t peAt, optionalAt, fileAlignment, sectionAlignment, sizeOfImage, initializedData, checksum;
    std::vector<Section> sections;
};

PeView ReadPe(const std::string& image)
{
    // Offsets follow the PE format. The word at 60 points at the "PE" signature, and the optional
    // header starts 24 bytes later, after the signature and the 20-byte file header.
    PeView pe{};
    pe.peAt = U32(image, 60);
    pe.optionalAt = pe.peAt + 24;
    // Optional header fields: SizeOfInitializedData at +8, SectionAlignment at +32, FileAlignment
    // at +36, SizeOfImage at +56, CheckSum at +64. These offsets are the same for PE32 and PE32+.
    pe.initializedData = U32(image, pe.optionalAt + 8);
    pe.sectionAlignment = U32(image, pe.optionalAt + 32);
    pe.fileAlignment = U32(image, pe.optionalAt + 36);
    pe.sizeOfImage = U32(image, pe.optionalAt + 56);
    pe.checksum = U32(image, pe.optionalAt + 64);
    // The section table follows the optional header, whose size is the file header's field at
    // PE+20. The section count comes from PE+6.
    size_t table = pe.optionalAt + U16(image, pe.peAt + 20);
    for (uint32_t i = 0; i < U16(image, pe.peAt + 6); ++i) {
        size_t s = table + 40 * i;
        // Each 40-byte entry holds its name in 8 bytes. c_str() cuts it at its first NUL, so
        // shorter names compare as plain strings.
        pe.sections.push_back(Section{image.substr(s, 8).c_str(), U32(image, s + 8), U32(image, s + 12),
                                      U32(image, s + 16), U32(image, s + 20), U32(image, s + 36)});
    }
    return pe;
}

struct ConfigView {
    size_t at;
    uint32_t headerCrc, archiveStart, headerTextOffset, endRecordOffset, totalSize, flags;
    uint32_t completeMark, entryPoint;
};

ConfigView ReadConfig(const std::string& image)
{
    // The block is read wherever the marker is first found in the image.
    size_t at = image.find(MARKER);
    // The fields follow the marker as 32-bit values from +8 through +28, then the 16-bit
    // completeness mark at +42 and the entry point at +54.
    return ConfigView{at,
                      U32(image, at + 8),
                      U32(image, at + 12),
                      U32(image, at + 16),
                      U32(image, at + 20),
                      U32(image, at + 24),
                      U32(image, at + 28),
                      U16(image, at + 42),
                      U32(image, at + 54)};
}

// The header CRC as the stub verifies it, from where the image's flags say.
uint32_t ExpectedHeaderCrc(const std::string& image, const ConfigView& c)
{
    // When flag 0x800 is set, the span starts 248 bytes past the PE signature offset, past the
    // signature, the file header and a 224-byte optional header. Example: a signature at 0x80
    // starts the span at 0x178, so the checksum at 0x80 + 88 lies outside it.
    bool afterPeHeader = (c.flags & 0x800) != 0;
    std::string span = image.substr(0, c.archiveStart);
    // The CRC field itself is zeroed in the copy, so its own value does not feed the sum.
    // Everything from archiveStart on is left out.
    Put32(span, c.at + 8, 0);
    size_t start = afterPeHeader ? U32(image, 60) + 248 : 0;
    return Crc(span.substr(start));
}

uint32_t PeChecksum(const std::string& image, uint32_t checksumAt)
{
    uint64_t sum = 0;
    // Sums 16-bit words with their carries folded back, skipping both words of the CheckSum field,
    // then adds the file length. A trailing odd byte is not summed.
    for (size_t i = 0; i + 1 < image.size(); i += 2) {
        if (i == checksumAt || i == checksumAt + 2)
            continue;
        sum += U16(image, i);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint32_t>(((sum & 0xFFFF) + (sum >> 16)) + image.size());
}

bool HaveBuilder()
{
    return !SfxbuildPath().empty();
}

// Expands to an unbraced if, so it must be used as a whole statement, as the first line of a test.
#define REQUIRE_BUILDER() \
    if (!HaveBuilder())   \
    GTEST_SKIP() << "no sfxbuild in this build"

std::string StubFile(const std::string& bytes)
{
    // Each call makes its own scratch folder, so stubs written for different cases never overwrite
    // one another.
    std::string path = MakeScratchFolder() + "/stub.exe";
    WriteFileBytes(path, bytes);
    return path;
}

}  // namespace

namespace {

// Walks the archive as the stub does, strictly forward from archiveStart,
// and checks each local header against its central record.
struct WalkResult {
    std::vector<std::string> names;
    std::string fault;
};

// The walk reads local sizes from the local headers. A bit-3 entry whose local header still held
// zero sizes would skip no data and fail at the next signature.
WalkResult WalkLikeStub(const std::string& image, uint32_t archiveStart)
{
    WalkResult walk;
    std::vector<uint32_t> localCrcs;
    size_t central = 0;
    for (size_t at = archiveStart; at + 4 <= image.size();) {
        uint32_t signature = U32(image, at);
        if (signature == 0x04034B50) {
            // Local header fields: flags at +6, CRC at +14, compressed size at +18, name length at
            // +26 and extra length at +28.
            uint32_t flags = U16(image, at + 6), size = U32(image, at + 18);
            uint32_t nameLength = U16(image, at + 26), extraLength = U16(image, at + 28);
            walk.names.push_back(image.substr(at + 30, nameLength));
            localCrcs.push_back(U32(image, at + 14));
            at += 30 + nameLength + extraLength + size;
            if (flags & 8) {
                // A descriptor must be the signed 16-byte form carrying the same CRC as its local
                // header. The walk always steps 16 bytes past it.
                if (U32(image, at) != 0x08074B50 || U32(image, at + 4) != localCrcs.back())
                    walk.fault = "descriptor of " + walk.names.back() + " is not the signed 16-byte form";
                at += 16;
            }
        } else if (signature == 0x02014B50) {
            // The n-th central record must exist, repeat the n-th local CRC, and hold at +42 an
            // offset that, read as an image offset, lands on a local signature. This proves
            // offsets were moved to the image.
            if (central >= localCrcs.size() || U32(image, at + 16) != localCrcs[central] ||
                U32(image, U32(image, at + 42)) != 0x04034B50)
                walk.fault = "central record " + std::to_string(central) + " does not match its local header";
            ++central;
            // The record's name, extra and comment lengths at +28, +30 and +32 follow the 46-byte
            // fixed part.
            at += 46 + U16(image, at + 28) + U16(image, at + 30) + U16(image, at + 32);
        } else if (signature == 0x06054B50) {
            // The directory offset at +16 must land on a central record unless the archive has no
            // entries. A later fault overwrites an earlier one, so only the last is kept.
            if (U32(image, U32(image, at + 16)) != 0x02014B50 && central > 0)
                walk.fault = "end record does not point at the central directory";
            return walk;
        } else {
            walk.fault = "no record signature at " + std::to_string(at);
            return walk;
        }
    }
    walk.fault = "no end record";
    return walk;
}

bool UnzipAccepts(const std::string& path)
{
    // unzip -t tests every entry. Exit status 0 means unzip found no problem.
    std::string command = "unzip -tqq '" + path + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string ExpectedHeaderText(const std::vector<std::string>& strings)
{
    std::string text;
    // Each string ends with a NUL. For example, {"", "\"r\"", "", "", ""} gives 1 + 4 + 1 + 1 + 1
    // = 8 bytes.
    for (const std::string& s : strings)
        text += s + '\0';
    return text;
}

}  // namespace

struct ConfigCase {
    const char* label;
    // true builds on the stub image this build makes; false builds on a synthetic stub.
    bool realStub;
    bool pe32Plus;
    std::vector<std::string> options;
    // The exact flags word the block must hold.
    uint32_t flags;
    // The five header strings in order. The cases show --folder in the first, --reserved or --run
    // in the second, --startup-message in the third, the title in the fourth and --info in the
    // fifth.
    std::vector<std::string> headerStrings;
};

TEST(SfxbuildImage, FillsConfigBlockHeaderTextAndCrc)
{
    REQUIRE_BUILDER();
    const ConfigCase cases[] = {
        {"texts and flags", false, false,
         {"--folder", "C:\\Out", "--startup-message", "Go?", "--custom-title", "Title", "--info", "made today",
          "--auto", "--overwrite"},
         0x2 | 0x10 | 0x200 | 0x800, {"C:\\Out", "", "Go?", "Title", "made today"}},
        {"PE32+, CRC after PE headers, raw flags", false, true,
         {"--crc-after-pe-header", "--flags", "0x1000000"}, 0x800 | 0x1000000, {"", "", "", "", ""}},
        {"build's stub, question flags", true, false,
         {"--ask-password", "--setup-caption", "--startup-ask", "--startup-okcancel", "--reserved", "\"r\""},
         0x100 | 0x40000 | 0x80000 | 0x100000 | 0x800, {"", "\"r\"", "", "", ""}},
        {"title text without its flag, CRC from the file's start", false, false,
         {"--title-text", "T", "--info", "i", "--crc-whole-file"}, 0,
         {"", "", "", "T", "i"}},
        // The program is stored by the entry's own name, compared as Windows
        // compares names; --temp unzips without asking.
        // An installer's title is its image's name without ".exe" unless
        // given; it marks the image as an installer.
        {"installer in a temporary folder", false, false,
         {"--run", "\"DATA\\Values.BIN\" /S \"two words\"", "--temp"}, 0x10 | 0x200 | 0x800 | 0x400000 | 0x800000,
         {"", "\"data/values.bin\" /S \"two words\"", "", "SETUP", ""}},
        {"installer without arguments, its title", false, false,
         {"--run", "  readme.txt", "--title", "Tool \xC3\x9C" "bersetzer"}, 0x10 | 0x800 | 0x800000,
         {"", "\"readme.txt\"", "", "Tool \xC3\x9C" "bersetzer", ""}},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::string stubPath = c.realStub ? StubImagePath() : StubFile(SyntheticStub(c.pe32Plus));
        std::string stub = ReadFileBytes(stubPath);
        BuiltImage built = BuildImage(TwoEntryZip(), c.options, stubPath);
        ASSERT_EQ(built.exitCode, 0) << built.messages;
        const std::string& image = built.image;
        ConfigView config = ReadConfig(image);
        // The block stays where the stub has it: the builder fills it in place.
        ASSERT_EQ(config.at, stub.find(MARKER));
        PeView pe = ReadPe(image);
        std::string text = ExpectedHeaderText(c.headerStrings);

        // The header text starts the added last section, and the archive follows it immediately,
        // so relocated offsets begin right after the text.
        EXPECT_EQ(config.headerTextOffset, pe.sections.back().rawPointer);
        EXPECT_EQ(config.archiveStart, config.headerTextOffset + text.size());
        EXPECT_EQ(image.substr(config.headerTextOffset, text.size()), text);
        EXPECT_EQ(U32(image, config.archiveStart), 0x04034B50u);
        EXPECT_EQ(U32(image, config.endRecordOffset), 0x06054B50u);
        // 313 is the sum of TwoEntryZip's data sizes, 13 and 300.
        EXPECT_EQ(config.totalSize, 13u + 300u);
        EXPECT_EQ(config.flags, c.flags);
        EXPECT_NE(config.completeMark, 0u);
        // The entry point matches the stub's AddressOfEntryPoint, at optional header +16, which is
        // 40 bytes past the PE signature.
        EXPECT_EQ(config.entryPoint, U32(stub, U32(stub, 60) + 40));
        bool afterPe = (c.flags & 0x800) != 0;
        EXPECT_EQ(config.headerCrc, ExpectedHeaderCrc(image, config));
        // The PE checksum is recomputed where the header CRC does not cover it.
        uint32_t checksumAt = pe.optionalAt + 64;
        // Without flag 0x800, the field is expected to be 0, because the CRC spans the whole file
        // and the checksum lies inside that span.
        EXPECT_EQ(pe.checksum, afterPe ? PeChecksum(image, checksumAt) : 0u);
    }
}

// What signing writes (the PE checksum, the certificate table's entry) lies
// outside the default CRC span; the whole-file start covers it.
TEST(SfxbuildImage, HeaderCrcCoversStubAndTextButNotArchive)
{
    REQUIRE_BUILDER();
    for (bool wholeFile : {false, true}) {
        SCOPED_TRACE(wholeFile ? "--crc-whole-file" : "default CRC start");
        std::vector<std::string> options{"--info", "x"};
        if (wholeFile)
            options.push_back("--crc-whole-file");
        BuiltImage built = BuildImage(TwoEntryZip(), options);
        ASSERT_EQ(built.exitCode, 0) << built.messages;
        const std::string& image = built.image;
        ConfigView config = ReadConfig(image);
        // --crc-whole-file clears flag 0x800; the default sets it.
        EXPECT_EQ((config.flags & 0x800) != 0, !wholeFile);
        EXPECT_EQ(config.headerCrc, ExpectedHeaderCrc(image, config));
        PeView pe = ReadPe(image);
        const struct {
            const char* where;
            size_t at;
            bool counts;
        } bytes[] = {
            {"header text", config.archiveStart - 2, true},
            {"section table", pe.optionalAt + 224 + 1, true},
            {"configuration block", config.at + 12, true},
            {"archive", config.archiveStart + 40, false},
            {"PE checksum", pe.optionalAt + 64, wholeFile},
            {"certificate table entry", pe.optionalAt + 96 + 4 * 8 + 4, wholeFile},
        };
        for (const auto& b : bytes) {
            SCOPED_TRACE(b.where);
            std::string altered = image;
            // Flipping one bit changes a CRC-32 whenever the byte is inside the span, so the
            // comparison shows whether the byte is covered.
            altered[b.at] ^= 1;
            EXPECT_EQ(ExpectedHeaderCrc(altered, config) != config.headerCrc, b.counts);
        }
    }
}

TEST(SfxbuildImage, AppendsAValidLastSection)
{
    REQUIRE_BUILDER();
    const std::pair<const char*, std::string> stubs[] = {
        {"PE32", StubFile(SyntheticStub(false))},
        {"PE32+", StubFile(SyntheticStub(true))},
        {"build's stub", StubImagePath()},
    };
    for (const auto& [label, stubPath] : stubs) {
        SCOPED_TRACE(label);
        std::string stub = ReadFileBytes(stubPath);
        BuiltImage built = BuildImage(TwoEntryZip(), {"--folder", "here"}, stubPath);
        ASSERT_EQ(built.exitCode, 0) << built.messages;
        PeView before = ReadPe(stub), after = ReadPe(built.image);
        // The stub's sections keep their file positions, and exactly one section is added.
        ASSERT_EQ(after.sections.size(), before.sections.size() + 1);
        for (size_t i = 0; i < before.sections.size(); ++i)
            EXPECT_EQ(after.sections[i].rawPointer, before.sections[i].rawPointer);
        const Section& added = after.sections.back();
        const Section& previous = after.sections[after.sections.size() - 2];
        uint32_t fa = after.fileAlignment, sa = after.sectionAlignment;
        EXPECT_EQ(added.name, "_morvek_");
        // 0x40000040 is the PE initialized-data and readable characteristics: no write or execute.
        EXPECT_EQ(added.characteristics, 0x40000040u);
        // The section starts at the stub's size rounded up to the file alignment. For example,
        // 1000 bytes with an alignment of 512 start it at 1024.
        EXPECT_EQ(added.rawPointer, (stub.size() + fa - 1) / fa * fa);
        EXPECT_EQ(added.rawSize % fa, 0u);
        EXPECT_EQ(added.rawPointer + added.rawSize, built.image.size());
        EXPECT_LE(added.virtualSize, added.rawSize);
        // Together with the check above, rawSize is virtualSize rounded up to the file alignment.
        EXPECT_GT(added.virtualSize + fa, added.rawSize);
        EXPECT_EQ(added.address % sa, 0u);
        // The new section's address lies past the previous section's extent in memory, measured by
        // its larger size.
        EXPECT_GE(added.address, previous.address + std::max(previous.virtualSize, previous.rawSize));
        // SizeOfImage is the new section's end rounded up to the section alignment. For example,
        // 0x5000 + 0x1234 gives 0x6234, which rounds to 0x7000.
        EXPECT_EQ(after.sizeOfImage, (added.address + added.virtualSize + sa - 1) / sa * sa);
        // The added raw size is counted as initialized data.
        EXPECT_EQ(after.initializedData, before.initializedData + added.rawSize);
    }
}

TEST(SfxbuildImage, RelocatesEveryOffsetToTheImage)
{
    REQUIRE_BUILDER();
    const std::pair<const char*, std::string> archives[] = {
        {"plain", TwoEntryZip()},
        {"prefix counted in its offsets", MakeZip({{"a", "1"}, {"b/", ""}}, FixtureLayout{"PK00", true})},
    };
    for (const auto& [label, zip] : archives) {
        SCOPED_TRACE(label);
        BuiltImage built = BuildImage(zip);
        ASSERT_EQ(built.exitCode, 0) << built.messages;
        ConfigView config = ReadConfig(built.image);
        WalkResult walk = WalkLikeStub(built.image, config.archiveStart);
        EXPECT_EQ(walk.fault, "");
        EXPECT_EQ(walk.names.size(), 2u);
        uint32_t directory = U32(built.image, config.endRecordOffset + 16);
        // The directory's offset plus its size lands on the end record, so nothing lies between
        // them.
        EXPECT_EQ(directory + U32(built.image, config.endRecordOffset + 12), config.endRecordOffset);
        if (ToolAvailable("unzip")) {
            EXPECT_TRUE(UnzipAccepts(built.imagePath));
        }
    }
}

struct DamageCase {
    std::vector<std::string> options;
    // Pointer to the ConfigView field the option writes. Each case reads back only that field.
    uint32_t ConfigView::*field;
    uint32_t expected;
};

TEST(SfxbuildImage, WritesDeliberatelyWrongValuesForTests)
{
    REQUIRE_BUILDER();
    const DamageCase cases[] = {
        {{"--no-crc"}, &ConfigView::headerCrc, 0},
        {{"--entry-point", "0"}, &ConfigView::entryPoint, 0},
        {{"--incomplete"}, &ConfigView::completeMark, 0},
        {{"--no-header-text"}, &ConfigView::headerTextOffset, 0},
        {{"--end-record-offset", "0x80000"}, &ConfigView::endRecordOffset, 0x80000},
        {{"--no-end-record-probe"}, &ConfigView::endRecordOffset, 0},
        {{"--total-size", "7"}, &ConfigView::totalSize, 7},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.options[0]);
        BuiltImage built = BuildImage(TwoEntryZip(), c.options);
        ASSERT_EQ(built.exitCode, 0) << built.messages;
        ConfigView config = ReadConfig(built.image);
        EXPECT_EQ(config.*c.field, c.expected);
        // Every option except --no-crc still leaves a CRC that matches the damaged block, so each
        // case damages only the one value it names.
        if (c.field != &ConfigView::headerCrc) {
            EXPECT_EQ(config.headerCrc, ExpectedHeaderCrc(built.image, config));
        }
    }
    BuiltImage bad = BuildImage(TwoEntryZip(), {"--bad-crc"});
    ASSERT_EQ(bad.exitCode, 0) << bad.messages;
    ConfigView config = ReadConfig(bad.image);
    EXPECT_NE(config.headerCrc, 0u);
    // --bad-crc must give a nonzero CRC that does not match, distinct from the zero that --no-crc
    // writes.
    EXPECT_NE(config.headerCrc, ExpectedHeaderCrc(bad.image, config));
}

struct RefusalCase {
    const char* label;
    std::string stub;   // bytes; "" for the usual stub
    std::string zip;
    std::vector<std::string> options;
    const char* message;
};

std::string StubWithoutRoomForASection()
{
    std::string stub = SyntheticStub();
    // Sets SizeOfHeaders, at optional header +60, to end just after a PE32 optional header and a
    // two-entry section table, leaving no space for one more 40-byte entry.
    Put32(stub, 0x80 + 24 + 60, 0x80 + 24 + 224 + 2 * 40);  // SizeOfHeaders ends at the table
    return stub;
}

std::string WithCentralCrcZeroed(std::string zip)
{
    // Zeroes the first central record's CRC, so it no longer agrees with its local header or
    // descriptor.
    size_t central = zip.find(std::string("PK\x01\x02", 4));
    Put32(zip, central + 16, 0);
    return zip;
}

TEST(SfxbuildImage, RefusesWhatTheStubCannotUse)
{
    REQUIRE_BUILDER();
    const std::string zip = TwoEntryZip();
    const std::string noMarker = [] {
        std::string s = SyntheticStub();
        s[0x410] = 'X';
        return s;
    }();
    const RefusalCase cases[] = {
        {"stub not a PE", "MZ but nothing else", zip, {}, "not a PE"},
        {"stub without marker", noMarker, zip, {}, "no configuration block"},
        {"stub without header room", StubWithoutRoomForASection(), zip, {}, "no room"},
        {"archive not a ZIP", "", "just some text, no archive", {}, "not a ZIP"},
        {"folder over 260", "", zip, {"--folder", std::string(261, 'f')}, "default folder"},
        {"startup message over 513", "", zip, {"--startup-message", std::string(514, 'm')}, "startup message"},
        {"title over 64", "", zip, {"--custom-title", std::string(65, 't')}, "custom title"},
        {"information over 511", "", zip, {"--info", std::string(512, 'i')}, "creation information"},
        {"header text over 1256", "", zip,
         {"--reserved", "\"r\" " + std::string(796, 'r'), "--info", std::string(452, 'i')}, "1256"},
        {"name over 200", "", MakeZip({{std::string(201, 'n'), "x"}}), {}, "longer than 200"},
        {"offsets not counting a prefix", "", MakeZip({{"a", "1"}}, FixtureLayout{"PREFIX", false}),
         {}, "offsets do not match"},
        {"ZIP64 sizes", "", MakeZip({{"a", "1"}}, FixtureLayout{"", true, 0xFFFFFFFF}), {}, "ZIP64"},
        {"descriptor disagreeing with the directory", "",
         WithCentralCrcZeroed(MakeZip({{"a", "abc", SIGNED_16}})), {}, "descriptor"},
        {"local and central disagree", "", WithCentralCrcZeroed(zip), {}, "disagree"},
        {"--run naming no file of the archive", "", zip, {"--run", "setup.exe /S"},
         "'setup.exe' is not a file in the archive"},
        {"--run naming a folder", "", MakeZip({{"tools/", ""}, {"tools/a.exe", "MZ"}}), {"--run", "tools"},
         "'tools' is not a file"},
        {"--run with an open quote", "", zip, {"--run", "\"readme.txt /S"}, "is not closed"},
        {"--temp without --run", "", zip, {"--temp"}, "--temp needs --run"},
        {"--title without --run", "", zip, {"--title", "Tool"}, "--title needs --run"},
        {"--title over 64", "", zip, {"--run", "readme.txt", "--title", std::string(65, 't')}, "custom title"},
        {"--run and --reserved", "", zip, {"--run", "readme.txt", "--reserved", "\"r\""}, "second string"},
        // The program the stub would refuse to start, however it was set.
        {"--run --unchecked climbing out", "", zip,
         {"--unchecked", "--run", "..\\..\\windows\\system32\\cmd.exe /c calc"}, "a component of dots"},
        {"--run --unchecked rooted", "", zip, {"--unchecked", "--run", "\\setup.exe"}, "not a relative name"},
        {"--run --unchecked with a drive", "", zip, {"--unchecked", "--run", "C:setup.exe"}, "does not allow"},
        {"--run --unchecked of 1,000 characters", "", zip, {"--unchecked", "--run", std::string(996, 's') + ".exe"},
         "at most 200"},
        {"--reserved naming a device", "", zip, {"--reserved", "\"bin/CON.exe\" /S"}, "a device name"},
        {"--reserved without quotes", "", zip, {"--reserved", "setup.exe /S"}, "in double quotes"},
        {"--reserved naming a folder", "", zip, {"--reserved", "\"bin/\""}, "names no file"},
        {"unknown option", "", zip, {"--frobnicate"}, "unknown option"},
        {"bad number", "", zip, {"--entry-point", "12z"}, "needs a number"},
        {"method the stub lacks, kept as written", "", MakeZip({{"old.bin", "data", NO_DESCRIPTOR, 1}}), {},
         "method 1"},
        // LZMA headers: version 5.4, properties size 5, lc/lp/pb, the dictionary; then a stream.
        {"LZMA dictionary over 64 MiB, kept as written", "",
         MakeZip({{"big.bin", std::string("\x05\x04\x05\x00\x5D\x00\x00\x00\x08", 9) + "stream",
                   NO_DESCRIPTOR, 14}}),
         {}, "dictionary of 134217728 bytes"},
        {"LZMA properties out of range, kept as written", "",
         MakeZip({{"odd.bin", std::string("\x05\x04\x05\x00\xE1\x00\x00\x01\x00", 9) + "stream",
                   NO_DESCRIPTOR, 14}}),
         {}, "out of range"},
        {"--method with an archive kept as written", "", zip, {"--method", "lzma"}, "do not apply"},
        {"--method of no kind", "", zip, {"--method", "zstd"}, "'zstd' is not one of deflate, lzma, store"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::string stubPath = c.stub.empty() ? "" : StubFile(c.stub);
        BuiltImage built = BuildImage(c.zip, c.options, stubPath);
        EXPECT_NE(built.exitCode, 0);
        EXPECT_NE(built.messages.find(c.message), std::string::npos) << built.messages;
        // A refusal leaves neither the image nor the builder's temporary file behind.
        EXPECT_FALSE(FileExists(built.imagePath));
        EXPECT_FALSE(FileExists(built.imagePath + ".sfxbuild-tmp"));
    }
}

TEST(SfxbuildImage, WarnsButBuildsWhereTheStubMayFail)
{
    REQUIRE_BUILDER();
    std::string twoMarkers = SyntheticStub();
    // A second copy of the marker at 0x300 means ReadConfig's search and the stub may find
    // different blocks; the builder warns but still builds.
    twoMarkers.replace(0x300, MARKER.size(), MARKER);
    const struct {
        std::string stub, zip;
        const char* warning;
    } cases[] = {
        {twoMarkers, TwoEntryZip(), "marker occurs more than once"},
    };
    for (const auto& c : cases) {
        BuiltImage built = BuildImage(c.zip, {}, c.stub.empty() ? "" : StubFile(c.stub));
        EXPECT_EQ(built.exitCode, 0);
        EXPECT_NE(built.messages.find(c.warning), std::string::npos) << built.messages;
    }
}

TEST(SfxbuildImage, FillsLocalHeadersOfDescriptorArchivesFromTheDirectory)
{
    REQUIRE_BUILDER();
    std::vector<std::pair<std::string, std::string>> archives = {
        {"12-byte descriptors without signature",
         MakeZip({{"a.txt", "first", UNSIGNED_12}, {"b.txt", "second", UNSIGNED_12}})},
        {"24-byte ZIP64 descriptors", MakeZip({{"a.txt", "first", SIGNED_ZIP64_24}, {"b.txt", "", SIGNED_16}})},
    };
    if (ToolAvailable("zip")) {
        std::string folder = MakeScratchFolder();
        WriteFileBytes(folder + "/a.txt", "hello hello hello\n");
        WriteFileBytes(folder + "/b.txt", std::string(5000, 'b') + "end\n");
        std::string cd = "cd '" + folder + "' && ";
        // zip -fd writes a data descriptor for every entry even to a seekable file.
        ASSERT_EQ(std::system((cd + "zip -q -fd forced.zip a.txt b.txt").c_str()), 0);
        // Output through a pipe cannot be rewound, so zip writes its sizes after the data.
        ASSERT_EQ(std::system((cd + "zip -q -fz- < b.txt | cat > streamed.zip").c_str()), 0);
        archives.push_back({"zip -fd", ReadFileBytes(folder + "/forced.zip")});
        archives.push_back({"streamed zip", ReadFileBytes(folder + "/streamed.zip")});
    }
    for (const auto& [label, zip] : archives) {
        SCOPED_TRACE(label);
        BuiltImage built = BuildImage(zip);
        ASSERT_EQ(built.exitCode, 0) << built.messages;
        // Each of these archives has local headers without sizes, and the builder must say that it
        // filled them.
        EXPECT_NE(built.messages.find("filled in from the central directory"), std::string::npos)
            << built.messages;
        ConfigView config = ReadConfig(built.image);
        WalkResult walk = WalkLikeStub(built.image, config.archiveStart);
        EXPECT_EQ(walk.fault, "");
        EXPECT_FALSE(walk.names.empty());
        if (ToolAvailable("unzip")) {
            EXPECT_TRUE(UnzipAccepts(built.imagePath));
        }
    }
}

namespace {

// Reads a spanned set the way the stub does: a short read of a signature or
// a local header is dropped and repeated on the next volume, entry data is
// refilled across the volume end, and names, encryption headers, extra
// fields and descriptors are read or passed over on the open volume only.
struct SpannedReader {
    std::vector<std::string> volumes;
    size_t volume = 0;
    size_t at = 0;
    std::string fault;

    // Returns 0, not a wrapped count, when at has been moved past the volume's end by a skip.
    size_t Available() const { return at < volumes[volume].size() ? volumes[volume].size() - at : 0; }
    bool NextVolume()
    {
        if (volume + 1 >= volumes.size())
            return false;
        ++volume;
        at = 0;
        return true;
    }
    // When fewer than n bytes remain and nextOnShort is set, the remaining bytes are dropped and
    // the read repeats from the next volume's start. For example, with 3 bytes left, a 4-byte
    // signature is read at offset 0 of the next volume.
    bool Read(size_t n, bool nextOnShort, std::string& out)
    {
        if (Available() < n && !(nextOnShort && NextVolume() && Available() >= n))
            return false;
        out = volumes[volume].substr(at, n);
        at += n;
        return true;
    }
    std::string ReadData(size_t n)
    {
        std::string data;
        while (n > 0) {
            // Data is taken in chunks of at most 2048 bytes. An empty volume moves to the next
            // one, and a chunk shorter than asked also moves on, so data continues at the next
            // volume's start.
            size_t want = std::min<size_t>(n, 2048), got = std::min(want, Available());
            if (got == 0 && NextVolume())
                got = std::min(want, Available());
            // With no further volume, the bytes read so far are returned, shorter than asked.
            if (got == 0)
                return data;
            data += volumes[volume].substr(at, got);
            at += got;
            n -= got;
            if (got < want)
                NextVolume();
        }
        return data;
    }
};

std::map<std::string, std::string> WalkSpannedLikeStub(SpannedReader& r)
{
    std::map<std::string, std::string> entries;
    std::string signature, header, name, crypt;
    while (r.fault.empty()) {
        if (!r.Read(4, true, signature)) {
            r.fault = "short signature read";
            break;
        }
        // The directory or end record ends the walk. Any other 4 bytes that are not a local
        // signature are passed over, such as the spanning marker at the archive's start.
        if (signature == std::string("PK\x01\x02", 4) || signature == std::string("PK\x05\x06", 4))
            break;
        if (signature != std::string("PK\x03\x04", 4))
            continue;
        // In the 26 bytes after the signature, the flags are at 2, the size at 14, the name length
        // at 22 and the extra length at 24. Only the fixed part may move to the next volume.
        if (!r.Read(26, true, header) || !r.Read(U16(header, 22), false, name)) {
            r.fault = "short local header or name";
            break;
        }
        // The extra field is skipped on the open volume only, which may move at past its end.
        r.at += U16(header, 24);
        uint32_t size = U32(header, 14);
        std::string data;
        // For an encrypted entry, the 12-byte encryption header is read from the open volume and
        // kept as the start of the data, so the result equals the stored bytes.
        if ((U16(header, 2) & 1) && size >= 12) {
            if (!r.Read(12, false, crypt))
                r.fault = "encryption header of " + name + " cut by the volume end";
            data = crypt;
            size -= 12;
        }
        data += r.ReadData(size);
        entries[name] = data;
        // Bit 3 skips 16 bytes for a descriptor on the open volume.
        if (U16(header, 2) & 8)
            r.at += 16;
    }
    return entries;
}

std::vector<FixtureEntry> SpannedFixture()
{
    std::string big;
    // 3000 bytes of a repeating arithmetic pattern, large enough that volume ends fall inside its
    // data.
    for (int i = 0; i < 3000; ++i)
        big += static_cast<char>(i * 7 + i / 13);
    // The entries cover a folder, signed, empty and unsigned descriptors, and an entry flagged as
    // encrypted, so the walk meets each record layout at a volume end.
    return {{"first.txt", "a short first entry"},
            {"big.bin", big},
            {"folder/", ""},
            {"late.bin", big.substr(0, 1500), SIGNED_16},
            {"secret.bin", std::string(700, 's'), NO_DESCRIPTOR, 0, true},
            {"empty-late", "", SIGNED_16},
            {"last.txt", std::string(900, 'z'), UNSIGNED_12}};
}

}  // namespace

TEST(SfxbuildSpannedSet, EveryVolumeFitsAndTheStubsWalkReadsEveryEntry)
{
    REQUIRE_BUILDER();
    std::vector<FixtureEntry> fixture = SpannedFixture();
    std::string zip = MakeZip(fixture);
    for (bool namedExe : {true, false}) {
        // Span sizes stepping over the record boundaries, so that volume ends
        // fall on headers, data, descriptors and the directory.
        for (uint32_t span = 2400; span < 2400 + 61 * 23; span += 61) {
            SCOPED_TRACE((namedExe ? ".EXE set, span " : ".ZIP set, span ") + std::to_string(span));
            std::vector<std::string> options{"--span", std::to_string(span), "--info", "made for disks"};
            if (namedExe)
                options.push_back("--volumes-exe");
            BuiltImage built = BuildImage(zip, options, StubFile(SyntheticStub()));
            ASSERT_EQ(built.exitCode, 0) << built.messages;
            ConfigView config = ReadConfig(built.image);
            // The fixture holds an encrypted entry, so the password flag is set too.
            EXPECT_EQ(config.flags, namedExe ? 0x9900u : 0x1900u);
            EXPECT_EQ(config.headerCrc, ExpectedHeaderCrc(built.image, config));

            SpannedReader reader;
            for (int disk = 1; FileExists(built.folder + "/disk" + std::to_string(disk)); ++disk) {
                std::string folder = built.folder + "/disk" + std::to_string(disk);
                char label[32];
                // Each disk folder carries a label file naming its disk number in three digits,
                // such as "PKBACK# 001".
                std::snprintf(label, sizeof label, "PKBACK# %03d\n", disk);
                EXPECT_EQ(ReadFileBytes(folder + "/.windows-label"), label);
                std::string volume = ReadFileBytes(folder + (namedExe ? "/SETUP.EXE" : "/SETUP.ZIP"));
                // In a .ZIP set, disk 1 holds both the image and the first volume, so their sizes
                // together must fit the span.
                size_t onDisk = volume.size() + (!namedExe && disk == 1 ? built.image.size() : 0);
                EXPECT_LE(onDisk, span) << "disk " << disk;
                reader.volumes.push_back(volume);
            }
            ASSERT_GE(reader.volumes.size(), 3u);
            // In an .EXE set, volume 1 is the image itself, so the archive begins at archiveStart;
            // a .ZIP volume begins at 0.
            reader.at = namedExe ? config.archiveStart : 0;
            // The first volume starts with the spanning signature, which the walk passes over as
            // an unknown record.
            EXPECT_EQ(reader.volumes[0].substr(reader.at, 4), std::string("PK\x07\x08", 4));
            std::map<std::string, std::string> walked = WalkSpannedLikeStub(reader);
            EXPECT_EQ(reader.fault, "");
            ASSERT_EQ(walked.size(), fixture.size());
            for (const FixtureEntry& e : fixture)
                EXPECT_TRUE(walked[e.name] == e.data) << e.name;
        }
    }
}

// The volumes of a .ZIP set are those of an ordinary split archive, with
// per-disk offsets; zip itself joins them into an archive unzip accepts.
TEST(SfxbuildSpannedSet, ZipToolJoinsTheVolumesOfAZipSet)
{
    REQUIRE_BUILDER();
    REQUIRE_TOOL("zip");
    REQUIRE_TOOL("unzip");
    std::vector<FixtureEntry> plain;
    // Encrypted entries are left out because unzip would ask for a password while testing.
    for (const FixtureEntry& e : SpannedFixture())
        if (!e.encrypted)
            plain.push_back(e);
    BuiltImage built = BuildImage(MakeZip(plain), {"--span", "2500"}, StubFile(SyntheticStub()));
    ASSERT_EQ(built.exitCode, 0) << built.messages;
    int disks = 0;
    while (FileExists(built.folder + "/disk" + std::to_string(disks + 1)))
        ++disks;
    ASSERT_GE(disks, 3);
    for (int disk = 1; disk <= disks; ++disk) {
        char name[32];
        // Disks become split.z01, split.z02 and so on, and the last becomes split.zip, the naming
        // zip expects for a split archive.
        std::snprintf(name, sizeof name, disk < disks ? "/split.z%02d" : "/split.zip", disk);
        WriteFileBytes(built.folder + name,
                       ReadFileBytes(built.folder + "/disk" + std::to_string(disk) + "/SETUP.ZIP"));
    }
    std::string cd = "cd '" + built.folder + "' && ";
    // zip -s 0 joins a split archive into a single file, here joined.zip.
    EXPECT_EQ(std::system((cd + "zip -q -s 0 split.zip --out joined.zip >/dev/null 2>&1").c_str()), 0);
    EXPECT_TRUE(UnzipAccepts(built.folder + "/joined.zip"));
}

TEST(SfxbuildImage, UncheckedAppendsDamagedArchivesUnchanged)
{
    REQUIRE_BUILDER();
    std::string longName = MakeZip({{std::string(201, 'n'), "12345"}, {"b", "678"}});
    // The same archive cut before its end record, so no end record remains.
    std::string noEnd = longName.substr(0, longName.find(std::string("PK\x05\x06", 4)));
    const std::pair<std::string, bool> archives[] = {{longName, true}, {noEnd, false}};
    for (const auto& [zip, hasEnd] : archives) {
        BuiltImage built = BuildImage(zip, {"--unchecked", "--folder", "f"});
        ASSERT_EQ(built.exitCode, 0) << built.messages;
        ConfigView config = ReadConfig(built.image);
        // --unchecked appends the archive byte for byte after the header text.
        EXPECT_EQ(built.image.substr(config.archiveStart, zip.size()), zip);
        // 8 is the sum of the two entries' data sizes, 5 and 3, with or without the end record.
        EXPECT_EQ(config.totalSize, 8u);
        EXPECT_EQ(config.headerCrc, ExpectedHeaderCrc(built.image, config));
        if (hasEnd) {
            EXPECT_EQ(U32(built.image, config.endRecordOffset), 0x06054B50u);
        } else {
            // Without an end record, its offset in the block stays 0.
            EXPECT_EQ(config.endRecordOffset, 0u);
        }
    }
}

namespace {

std::vector<std::string> ReadSetVolumes(const BuiltImage& built, bool namedExe)
{
    std::vector<std::string> volumes;
    // Disks are numbered from 1, and the first missing disk folder ends the set.
    for (int disk = 1; FileExists(built.folder + "/disk" + std::to_string(disk)); ++disk)
        volumes.push_back(ReadFileBytes(built.folder + "/disk" + std::to_string(disk) +
                                        (namedExe ? "/SETUP.EXE" : "/SETUP.ZIP")));
    return volumes;
}

}  // namespace

// Disk 1 of a .EXE set is the image, padded to the file alignment: the stub
// reads that padding too, so where disk 1 ends early it must end before a
// record, never inside entry data. Header texts of growing length move the
// end of disk 1 over the end of an entry and its descriptor.
TEST(SfxbuildSpannedSet, PaddingOfTheImageIsNeverReadAsEntryData)
{
    REQUIRE_BUILDER();
    std::vector<FixtureEntry> fixture = {{"d1.bin", std::string(960, 'd'), SIGNED_16},
                                         {"d2.bin", std::string(300, 'e'), SIGNED_16}};
    std::string zip = MakeZip(fixture);
    // Each extra information byte moves the archive one byte further into the image, so 40 runs
    // shift disk 1's end across d1's data and descriptor.
    for (int infoLength = 0; infoLength < 40; ++infoLength) {
        SCOPED_TRACE("information of " + std::to_string(infoLength) + " bytes");
        BuiltImage built = BuildImage(zip, {"--span", "2560", "--volumes-exe", "--info", std::string(infoLength, 'i')},
                                      StubFile(SyntheticStub()));
        ASSERT_EQ(built.exitCode, 0) << built.messages;
        SpannedReader reader;
        reader.volumes = ReadSetVolumes(built, true);
        reader.at = ReadConfig(built.image).archiveStart;
        std::map<std::string, std::string> walked = WalkSpannedLikeStub(reader);
        EXPECT_EQ(reader.fault, "");
        // The entries must come back whole; padding read as data would change them or end the walk
        // with a fault.
        EXPECT_TRUE(walked["d1.bin"] == fixture[0].data);
        EXPECT_TRUE(walked["d2.bin"] == fixture[1].data);
    }
}
