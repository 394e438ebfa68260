// ZIP64 in the forward walk: the sizes a local header leaves to its ZIP64
// field, the data descriptor whose sizes then have 8 bytes, the ZIP64 end
// record, and archives of real writers that add the field to small entries.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/zip_records.h"
#include "launch/messages.h"
#include "support/host_tools.h"
#include "support/image_builder.h"

namespace {

using zipw::Entry;
using zipw::Zip64Field;

const uint32_t MARK = 0xFFFFFFFF;
const uint64_t FIVE_GIB = 5ull << 30;

// An extra field record of another kind (a time stamp), which comes first in
// what Info-ZIP zip writes.
const std::string TIME_FIELD("UT\5\0\3\1\2\3\4", 9);

TEST(Zip64Sizes, OnlyTheSizesTheHeaderMarksAreTakenFromTheField) {
    struct Case {
        const char* what;
        uint32_t compressed, uncompressed;  // in the header
        std::string extra;
        bool known;
        uint64_t compressedAfter = 0, uncompressedAfter = 0;
    } cases[] = {
        {"both marked", MARK, MARK, Zip64Field({FIVE_GIB, 5000}), true, 5000, FIVE_GIB},
        {"uncompressed marked", 5000, MARK, Zip64Field({FIVE_GIB}), true, 5000, FIVE_GIB},
        {"compressed marked", MARK, 7000, Zip64Field({5000}), true, 5000, 7000},
        {"behind another record", MARK, MARK, TIME_FIELD + Zip64Field({FIVE_GIB, 5000}), true, 5000, FIVE_GIB},
        {"offset and disk after the sizes", MARK, MARK, Zip64Field({FIVE_GIB, 5000, 77, 1}), true, 5000, FIVE_GIB},
        {"nothing marked: the field is not read", 5, 7, Zip64Field({1, 2}), true, 5, 7},
        {"nothing marked, no field", 5, 7, TIME_FIELD, true, 5, 7},
        {"marked, no field", MARK, MARK, TIME_FIELD, false},
        {"marked, no extra field", 5, MARK, "", false},
        {"field too short for both", MARK, MARK, Zip64Field({5000}), false},
        {"field running past the extra field", MARK, MARK, Zip64Field({FIVE_GIB, 5000}).substr(0, 14), false},
        {"a compressed size no image can hold", MARK, MARK, Zip64Field({FIVE_GIB, FIVE_GIB}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LocalEntryHeader header{};
        header.compressedSize = c.compressed;
        header.uncompressedSize = c.uncompressed;
        const auto* extra = reinterpret_cast<const unsigned char*>(c.extra.data());
        ASSERT_EQ(DecodeZip64Sizes(extra, static_cast<uint32_t>(c.extra.size()), &header), c.known);
        if (!c.known) continue;
        EXPECT_EQ(header.compressedSize, c.compressedAfter);
        EXPECT_EQ(header.uncompressedSize, c.uncompressedAfter);
    }
}

class Zip64WalkTest : public EngineTest {};

std::string Text(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    return text;
}

// Every kind of entry with its sizes in the field, each followed by a plain
// one, which shows that the walk stayed in step.
TEST_F(Zip64WalkTest, EntriesWithTheirSizesInTheFieldAreExtracted) {
    std::vector<Entry> entries;
    auto add = [&](Entry entry) {
        entry.zip64 = true;
        entries.push_back(entry);
        entries.push_back({"after" + std::to_string(entries.size()) + ".txt", "plain"});
    };
    add({.name = "stored.txt", .data = Text(5000)});
    add({.name = "deflated.txt", .data = Text(70000), .method = 8});
    add({.name = "described.txt", .data = Text(3000), .method = 8, .descriptor = true});
    add({.name = "crc-after.txt", .data = Text(3000), .method = 8, .deferCrc = true});
    add({.name = "empty-streamed.txt", .data = "", .deferSizes = true});
    add({.name = "secret.txt", .data = Text(4000), .method = 8, .password = "pw"});
    add({.name = "folder/", .data = ""});
    unzipState.password = const_cast<char*>("pw");
    UseArchive(zipw::Build(entries));
    EXPECT_EQ(Run(), 0) << LastBoxText();
    EXPECT_TRUE(Boxes().empty());
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.name);
        if (entry.name.back() == '/') {
            EXPECT_TRUE(HostExists("Out/" + entry.name));
        } else {
            EXPECT_TRUE(ReadHost("Out/" + entry.name) == entry.data);
        }
    }
    EXPECT_EQ(unzipState.filesUnzipped, 13);
    unzipState.password = nullptr;
}

TEST_F(Zip64WalkTest, AMarkedSizeWithoutItsValueEndsTheRunNamingTheEntry) {
    const std::string missing = "The Zip64 sizes of \"b.txt\" are missing or damaged - unzip operation cancelled.";
    struct Case {
        const char* what;
        std::string extra;
    } cases[] = {
        {"no field", TIME_FIELD},
        {"a field with one size of two", Zip64Field({5})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Entry bad{.name = "b.txt", .data = "bravo", .extra = c.extra, .compressedSize = MARK, .uncompressedSize = MARK};
        UseArchive(zipw::Build({{"a.txt", "alpha"}, bad, {"c.txt", "charlie"}}));
        EXPECT_EQ(Run(), ABORT_FAILED);
        EXPECT_EQ(LastBoxText(), missing);
        EXPECT_EQ(ReadHost("Out/a.txt"), "alpha");
        EXPECT_FALSE(HostExists("Out/b.txt"));
        EXPECT_FALSE(HostExists("Out/c.txt"));
    }
}

// An archive of 65,535 entries or more has a ZIP64 end record and its locator
// between the central directory and the end record.
TEST_F(Zip64WalkTest, TheZip64EndRecordEndsTheWalk) {
    zipw::Options options;
    options.zip64End = true;
    UseArchive(zipw::Build({{"a.txt", "alpha"}}, options));
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(Boxes().empty()) << LastBoxText();
    EXPECT_EQ(ReadHost("Out/a.txt"), "alpha");
}

// Info-ZIP zip -fz and Python's force_zip64 put every size in a ZIP64 field,
// behind header sizes of 0xFFFFFFFF, however small the entry.
TEST_F(Zip64WalkTest, SmallEntriesOfWritersThatAlwaysWriteZip64) {
    struct Writer {
        const char* tool;
        const char* command;  // run in a folder holding a.txt and b.bin; writes z.zip
    } writers[] = {
        {"zip", "zip -q -fz z.zip a.txt b.bin"},
        {"python3",
         "python3 -c \"import zipfile\n"
         "with zipfile.ZipFile('z.zip','w',zipfile.ZIP_DEFLATED) as z:\n"
         "  for n in ['a.txt','b.bin']:\n"
         "    with z.open(n,'w',force_zip64=True) as f: f.write(open(n,'rb').read())\""},
    };
    std::string text = Text(70000);
    std::string noise = zipw::Noise(5000, 7);
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.tool);
        if (!ToolAvailable(w.tool)) continue;
        TearDown();
        SetUp();
        std::string scratch = MakeScratchFolder();
        WriteFileBytes(scratch + "/a.txt", text);
        WriteFileBytes(scratch + "/b.bin", noise);
        ASSERT_EQ(std::system(("cd '" + scratch + "' && " + w.command).c_str()), 0);
        std::string archive = ReadFileBytes(scratch + "/z.zip");
        std::filesystem::remove_all(scratch);
        ASSERT_NE(archive.find(std::string("\1\0\20\0", 4)), std::string::npos) << "no ZIP64 field written";
        UseImage(archive);
        EXPECT_EQ(Run(), 0) << LastBoxText();
        EXPECT_TRUE(ReadHost("Out/a.txt") == text);
        EXPECT_TRUE(ReadHost("Out/b.bin") == noise);
    }
}

}  // namespace
