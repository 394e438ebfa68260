// LZMA entries (method 14): streams made by liblzma and archives made by 7z
// come out whole, stored, encrypted and across the window's end; hostile
// headers are refused before anything is written, and damaged streams end
// their entry with a message that names it.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "support/host_tools.h"
#include "support/image_builder.h"
#include "support/sample_tree.h"
#include "engine/decoders/lzma_decode.h"
#include "launch/abort_trap.h"
#include "launch/launch_state.h"

namespace {

namespace fs = std::filesystem;
using zipw::Entry;
using zipw::LzmaOptions;

// Builds deterministic text of exactly size bytes from eight words. The index (i * 7 + seed + i /
// 11) % 8 shifts its pattern every 11 words, so the output is repetitive enough to compress well
// without being one short cycle. Different seeds give different text.
std::string Prose(size_t size, unsigned seed) {
    static const char* const words[] = {"range ", "coder ", "window ", "literal ", "match ", "marker\n",
                                        "dictionary ", "piece "};
    std::string text;
    for (unsigned i = 0; text.size() < size; ++i) text += words[(i * 7 + seed + i / 11) % 8];
    text.resize(size);
    return text;
}

// Text with long repeats far apart and noise between: matches that reach
// back further than small dictionaries, literals after matches.
std::string Mixed(size_t size) {
    // One part is 40000 bytes of prose plus 30000 of noise, so 70000 bytes. Each loop adds that
    // part and 7000 more prose, so a repeat reaches back 77000 bytes. That is beyond the 4 KiB and
    // 64 KiB dictionaries used below.
    std::string part = Prose(40000, 3) + zipw::Noise(30000, 5);
    std::string data;
    while (data.size() < size) data += part + Prose(7000, (unsigned)data.size());
    data.resize(size);
    return data;
}

// Method 14 is LZMA in the ZIP format. The options travel with the entry to the builder that
// compresses it.
Entry LzmaEntry(const std::string& name, const std::string& data, LzmaOptions options = {}) {
    Entry entry{name, data};
    entry.method = 14;
    entry.lzma = options;
    return entry;
}

// The defaults lc 3, lp 0, pb 2 are the usual LZMA settings. marker true asks for an end-of-stream
// marker.
LzmaOptions Options(uint32_t dictSize, int lc = 3, int lp = 0, int pb = 2, bool marker = true) {
    LzmaOptions options;
    options.dictSize = dictSize;
    options.lc = lc;
    options.lp = lp;
    options.pb = pb;
    options.marker = marker;
    return options;
}

class LzmaTest : public EngineTest {
protected:
    // Each entry's file under Out must match its data byte for byte.
    void ExpectExtracted(const std::vector<Entry>& entries) {
        for (const Entry& entry : entries) {
            EXPECT_TRUE(ReadHost("Out/" + entry.name) == entry.data) << entry.name;
        }
        // The decoder state must be gone once the run ends, whether the entries were stored,
        // encrypted or large.
        EXPECT_EQ(unzipState.lzma, nullptr);
    }
};

// The empty and one-byte entries cover streams with no literals or a single one, each with and
// without an end marker.
TEST_F(LzmaTest, StreamsOfEveryShapeComeOutWhole) {
    const std::vector<Entry> entries = {
        LzmaEntry("empty.txt", ""),
        LzmaEntry("empty-no-marker.txt", "", Options(1 << 16, 3, 0, 2, false)),
        LzmaEntry("one.txt", "x"),
        LzmaEntry("one-no-marker.txt", "y", Options(1 << 16, 3, 0, 2, false)),
        LzmaEntry("prose.txt", Prose(300000, 1)),
        LzmaEntry("no-marker.txt", Prose(200000, 2), Options(1 << 20, 3, 0, 2, false)),
        // Larger than the dictionary: the window wraps, in whole pieces
        // (4 KiB declared, 64 KiB of window) or not (100 KiB, 128 KiB).
        LzmaEntry("dict-4k.bin", Mixed(700000), Options(4096)),
        LzmaEntry("dict-64k.bin", Mixed(1000000), Options(1 << 16)),
        LzmaEntry("dict-100k.bin", Mixed(900000), Options(100 << 10, 3, 0, 2, false)),
        LzmaEntry("noise.bin", zipw::Noise(200000, 9)),
        // Literal contexts from the position only, from the previous byte only.
        LzmaEntry("lp4-pb4.bin", Mixed(300000), Options(1 << 16, 0, 4, 4)),
        LzmaEntry("lc4-pb0.bin", Mixed(300000), Options(1 << 16, 4, 0, 0)),
        LzmaEntry("lc1-lp3.bin", Mixed(150000), Options(1 << 16, 1, 3, 1, false)),
        // A 64 MiB dictionary on a small entry takes no more than it needs.
        LzmaEntry("dict-64m.txt", Prose(5000, 4), Options(64u << 20)),
    };
    // All fourteen entries go into one archive, so the decoder runs through each after the
    // previous one in a single run.
    UseArchive(zipw::Build(entries));
    EXPECT_EQ(Run(), 0) << LastBoxText();
    ExpectExtracted(entries);
}

// The traditional entry, the AES-256 entry and the one-byte AES entry with strength 1 and version
// 1 share one password. They must all decipher and then decode.
TEST_F(LzmaTest, EncryptedEntriesAreDecipheredAsLoaded) {
    Entry traditional = LzmaEntry("zipcrypto.txt", Mixed(300000), Options(1 << 16));
    traditional.password = "secret";
    Entry aes = LzmaEntry("aes.txt", Mixed(250000));
    aes.password = "secret";
    aes.aesStrength = 3;
    Entry aesOne = LzmaEntry("aes-ae1.txt", "z");
    aesOne.password = "secret";
    aesOne.aesStrength = 1;
    aesOne.aesVersion = 1;
    const std::vector<Entry> entries = {traditional, aes, aesOne};
    UseArchive(zipw::Build(entries));
    char password[] = "secret";
    // The password must stay in writable storage for the length of the run. It is cleared again
    // before the next check.
    unzipState.password = password;
    EXPECT_EQ(Run(), 0) << LastBoxText();
    unzipState.password = nullptr;
    ExpectExtracted(entries);
}

// The stub's tree against the source: every file's bytes and every folder.
void ExpectSameTree(const std::string& source, const std::string& unzipped) {
    // Both trees are keyed by relative path. Equal sizes plus every wanted path being found means
    // neither side has extra items.
    std::map<std::string, TreeItem> want = ReadTree(source), got = ReadTree(unzipped);
    ASSERT_EQ(want.size(), got.size());
    for (const auto& [path, item] : want) {
        auto found = got.find(path);
        ASSERT_NE(found, got.end()) << path;
        EXPECT_EQ(found->second.folder, item.folder) << path;
        EXPECT_TRUE(found->second.content == item.content) << path;
    }
}

// Skipped when 7z is not installed. Each case compresses the same sample tree with different LZMA
// settings or encryption.
TEST_F(LzmaTest, ArchivesOf7ZipComeOutAsTheirSource) {
    REQUIRE_TOOL("7z");
    std::string scratch = MakeScratchFolder();
    std::string source = scratch + "/source";
    MakeSampleTree(source);
    // This 600000-byte file has repeats 77000 bytes apart, so the 64 KiB case has to wrap its
    // window.
    WriteFileBytes(source + "/data/mixed.bin", Mixed(600000));
    struct Case {
        const char* what;
        const char* options;
    };
    const Case cases[] = {
        {"LZMA", "-mm=LZMA"},
        {"LZMA -mx9", "-mm=LZMA -mx9"},
        {"LZMA, 64 KiB dictionary", "-mm=LZMA -md=64k"},
        {"LZMA lc8", "-mm=LZMA:lc=8"},
        {"LZMA, AES-256", "-mm=LZMA -mem=AES256 -psecret"},
        {"LZMA, traditional encryption", "-mm=LZMA -mem=ZipCrypto -psecret"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string archive = scratch + "/out.zip";
        // The archive is removed first, because 7z a would otherwise add to the archive from the
        // previous case.
        fs::remove(archive);
        std::string line = "cd '" + source + "' && 7z a -tzip " + std::string(c.options) + " '" + archive +
                           "' . >/dev/null";
        ASSERT_EQ(std::system(line.c_str()), 0) << line;
        // Resetting the fixture gives each case a fresh sandbox and state before the image is
        // loaded.
        TearDown();
        SetUp();
        UseImage(ReadFileBytes(archive));
        char password[] = "secret";
        unzipState.password = password;
        // The same Out folder is written per case. Replacing files without a question keeps the
        // run from stopping at a box.
        unzipState.overwriteWithoutPrompt = true;
        EXPECT_EQ(Run(), 0) << LastBoxText();
        unzipState.password = nullptr;
        ExpectSameTree(source, Host("Out"));
    }
    fs::remove_all(scratch);
}

// A stream's properties fixed into its header: byte 4 is lc/lp/pb, 5 to 8
// the dictionary size.
std::string WithHeader(std::string stream, size_t at, const std::string& bytes) {
    // Overwrites bytes.size() bytes at offset at and keeps the stream's length. The ZIP LZMA
    // header is 2 bytes of version, 2 of properties size, then 5 of properties.
    stream.replace(at, bytes.size(), bytes);
    return stream;
}

std::string Le32(uint32_t value) {
    std::string bytes(4, '\0');
    // Little-endian: the least significant byte comes first, as the header's dictionary size
    // expects.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

// The three messages name C:\Out\victim.txt, the one entry every hostile case extracts.
const char REFUSED[] = "File C:\\Out\\victim.txt is compressed with LZMA settings this self-extractor cannot unzip";
const char DAMAGED[] = "ZIP damaged: file C:\\Out\\victim.txt: its compressed data is damaged";
const char BAD_CRC[] = "ZIP damaged: file C:\\Out\\victim.txt: Bad CRC";

TEST_F(LzmaTest, HostileStreamsEndWithAClearMessageAndNothingOutside) {
    const std::string data = Mixed(150000);
    const std::string good = zipw::LzmaZip(data);
    const std::string noMarker = zipw::LzmaZip(data, Options(1 << 20, 3, 0, 2, false));
    std::string flipped = good;
    // Flipping bit 0x40 at the middle damages the coded data while leaving the header valid.
    flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x40);
    std::string firstByte = good;
    // Byte 9 is the first byte after the 9-byte header, the range coder's opening byte, which must
    // be 0.
    firstByte[9] = 1;
    struct Case {
        const char* what;
        std::string stored;
        bool marker;
        const char* message;       // where the box's text starts
        bool refused;              // before the file was touched
        std::optional<uint32_t> uncompressedSize = std::nullopt;
        std::optional<uint32_t> compressedSize = std::nullopt;
    };
    // 0xE1 is 225 = 5 * 45, which is pb 5, lp 0, lc 0 under the lc + lp*9 + pb*45 encoding, one
    // past pb's limit of 4. A properties size of 6, a dictionary over 64 MiB and a header of 7 of
    // its 9 bytes are all refused before output. The 64 MiB limit is accepted by dict-64m above.
    const Case cases[] = {
        {"properties byte out of range (pb 5)", WithHeader(good, 4, std::string(1, '\xE1')), true, REFUSED, true},
        {"properties size other than 5", WithHeader(good, 2, std::string("\x06\x00", 2)), true, REFUSED, true},
        {"a dictionary of 4 GiB", WithHeader(good, 5, Le32(0xFFFFFFFFu)), true, REFUSED, true},
        {"a dictionary of 64 MiB and one byte", WithHeader(good, 5, Le32((64u << 20) + 1)), true, REFUSED, true},
        {"a header cut short", good.substr(0, 7), true, REFUSED, true},
        {"a stream that ends early", good.substr(0, good.size() - 40), true, BAD_CRC, false},
        {"a stream longer than the packed size", good, true, BAD_CRC, false, std::nullopt,
         static_cast<uint32_t>(good.size() - 40)},
        {"garbage after the end marker", good + "junk", true, DAMAGED, false},
        {"bytes after a stream without marker", noMarker + std::string(1, '\0'), false, DAMAGED, false},
        {"an end marker before the entry's size", good, true, DAMAGED, false,
         static_cast<uint32_t>(data.size() + 10)},
        {"the entry's size reached without the promised marker", noMarker, true, DAMAGED, false},
        {"a first byte other than 0", firstByte, true, BAD_CRC, false},
        {"a byte flipped", flipped, true, "ZIP damaged: file C:\\Out\\victim.txt: ", false},
    };
    const std::string before = "the file that was there";
    // Cutting 40 bytes off, or declaring the packed size 40 bytes short, ends decoding before all
    // data is out, so the CRC check fails. An entry size 10 past the data means the marker arrives
    // early. A flipped byte may fail in more than one way, so only the shared prefix is matched.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Entry entry{"victim.txt", data};
        entry.method = 14;
        entry.storedData = c.stored;
        // General purpose bit 1 tells an LZMA reader that the stream ends with a marker. Without
        // it the entry's uncompressed size ends the stream.
        if (c.marker) entry.flags = 0x2;
        entry.uncompressedSize = c.uncompressedSize;
        entry.compressedSize = c.compressedSize;
        UseArchive(zipw::Build({entry}));
        // An existing file lets the refused cases prove it was not opened for writing.
        WriteHost("Out/victim.txt", before);
        unzipState.overwriteWithoutPrompt = true;
        EXPECT_EQ(Run(), ABORT_FAILED);
        ASSERT_EQ(Boxes().size(), 1u);
        // rfind at position 0 tests that the box text starts with the expected message.
        EXPECT_EQ(Boxes()[0].text.rfind(c.message, 0), 0u) << Boxes()[0].text;
        if (c.refused) {
            EXPECT_EQ(ReadHost("Out/victim.txt"), before);
        }
        // Nothing other than the image, the Out folder and the one victim file may exist,
        // including in the cases where decoding had already started.
        EXPECT_EQ(ListSandbox(), (std::set<std::string>{"c", "c/image.exe", "c/Out", "c/Out/victim.txt"}));
        EXPECT_EQ(unzipState.lzma, nullptr);
    }
}

}  // namespace
