// Traditional decryption against archives that Info-ZIP's zip enciphers, the
// in-place deciphering of fills, and the password gate's reads.
#include <gtest/gtest.h>
#include <zlib.h>

#include <stdio.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/decoders/inflate.h"
#include "engine/unzip_state.h"
#include "launch/abort_trap.h"
#include "launch/messages.h"
#include "launch/sfx_config.h"
#include "support/host_tools.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// The cipher written out independently, over zlib's CRC table.
struct ReferenceCipher {
    uint32_t k0 = 0x12345678u, k1 = 0x23456789u, k2 = 0x34567890u;
    explicit ReferenceCipher(const std::string& password) {
        for (unsigned char c : password) Update(c);
    }
    void Update(unsigned char c) {
        const z_crc_t* t = get_crc_table();
        k0 = t[(k0 ^ c) & 0xFF] ^ (k0 >> 8);
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
        k2 = t[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8);
    }
    unsigned char Stream() const {
        uint16_t t = (uint16_t)(k2 | 2);
        return (unsigned char)(((uint32_t)t * (t ^ 1u)) >> 8);
    }
    unsigned char Encrypt(unsigned char plain) {
        unsigned char c = plain ^ Stream();
        Update(plain);
        return c;
    }
};

uint16_t Le16(const Bytes& b, size_t at) { return (uint16_t)(b[at] | b[at + 1] << 8); }
uint32_t Le32(const Bytes& b, size_t at) { return (uint32_t)Le16(b, at) | (uint32_t)Le16(b, at + 2) << 16; }

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    return Bytes(text.begin(), text.end());
}

// The first entry of a zip archive: its header fields and its data.
struct FirstEntry {
    uint16_t flags, method, modTime;
    uint32_t crc, compressedSize, size;
    Bytes data;
};

FirstEntry ParseFirstEntry(const Bytes& zip) {
    FirstEntry e;
    EXPECT_EQ(Le32(zip, 0), 0x04034b50u);
    e.flags = Le16(zip, 6);
    e.method = Le16(zip, 8);
    e.modTime = Le16(zip, 10);
    e.crc = Le32(zip, 14);
    e.compressedSize = Le32(zip, 18);
    e.size = Le32(zip, 22);
    size_t dataAt = 30 + Le16(zip, 26) + Le16(zip, 28);
    if (e.flags & 8) {
        // Sizes and CRC follow the data; the central directory has them.
        size_t central = zip.size() - 22;
        while (Le32(zip, central) != 0x06054b50u) --central;
        size_t dir = Le32(zip, central + 16);
        e.crc = Le32(zip, dir + 16);
        e.compressedSize = Le32(zip, dir + 20);
        e.size = Le32(zip, dir + 24);
    }
    e.data.assign(zip.begin() + dataAt, zip.begin() + dataAt + e.compressedSize);
    return e;
}

class ZipTool : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TOOL("zip");
        char pattern[] = "/tmp/sfx-decrypt-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        BuildCrcTable();
    }
    void TearDown() override {
        if (!dir_.empty()) system(("rm -rf '" + dir_ + "'").c_str());
    }
    // Enciphers `content` with zip -P; `streamed` writes to a pipe, which
    // makes zip defer the CRC to a data descriptor.
    FirstEntry Zip(const std::string& content, const std::string& password, bool stored, bool streamed) {
        std::ofstream(dir_ + "/file.txt", std::ios::binary) << content;
        std::string options = std::string(stored ? "-0" : "-6") + " -q -P '" + password + "'";
        std::string command = "cd '" + dir_ + "' && rm -f a.zip && zip " + options +
                              (streamed ? " - file.txt > a.zip" : " a.zip file.txt");
        EXPECT_EQ(system(command.c_str()), 0) << command;
        return ParseFirstEntry(ReadAll(dir_ + "/a.zip"));
    }
    std::string dir_;
};

// Gate and deciphering as the engine runs them: keys from the header, then
// the data in fills, then decoding.
Bytes Decipher(const FirstEntry& e, const char* password, bool* passed) {
    static char buffer[64];
    std::strcpy(buffer, password);
    unzipState.password = buffer;
    unzipState.entryHeader.modTime = e.modTime;
    unzipState.entryHeader.crc32 = e.crc;
    unzipState.entryHasDescriptor = (e.flags & 8) != 0;
    *passed = CheckEncryptionHeader(e.data.data());
    unzipState.password = nullptr;
    Bytes plain(e.data.begin() + 12, e.data.end());
    for (size_t at = 0; at < plain.size(); at += IO_UNIT)
        DecryptBuffer(plain.data() + at, (int32_t)std::min<size_t>(IO_UNIT, plain.size() - at));
    if (e.method == 0) return plain;
    static unsigned char window[WINDOW_BUFFER_SIZE];
    Bytes out(e.size + IO_UNIT);
    unsigned char* engineWindow = unzipState.window;
    unzipState.window = window;
    EXPECT_EQ(InflateInMemory(plain.data(), (uint32_t)plain.size(), out.data()), INFLATE_OK);
    out.resize(unzipState.stageCursor - out.data());
    unzipState.window = engineWindow;
    return out;
}

TEST_F(ZipTool, EntriesEncipheredByZipDecipherWithTheirPassword) {
    std::string content;
    for (int i = 0; i < 3000; ++i) content += "line " + std::to_string(i * 7919 % 1000) + " of the file\n";
    struct Case {
        bool stored, streamed;
        const char* password;
    };
    const Case cases[] = {
        {true, false, "secret"},
        {false, false, "secret"},
        {false, true, "p\xe4ss w\xf6rd"},  // ANSI bytes above 127, fed unsigned
        {true, true, "x"},
    };
    for (const Case& c : cases) {
        FirstEntry e = Zip(content, c.password, c.stored, c.streamed);
        ASSERT_EQ(e.flags & 1, 1) << "zip did not encipher";
        // zip defers the CRC of every enciphered entry it cannot seek back to.
        if (c.streamed) {
            ASSERT_NE(e.flags & 8, 0);
        }
        bool passed = false;
        Bytes plain = Decipher(e, c.password, &passed);
        EXPECT_TRUE(passed) << c.password;
        EXPECT_EQ(std::string(plain.begin(), plain.end()), content) << c.password;
        EXPECT_EQ(crc32(0, plain.data(), (uInt)plain.size()), e.crc);
    }
}

TEST_F(ZipTool, OtherPasswordsFailTheCheckByte) {
    FirstEntry e = Zip("some content", "right", true, false);
    int passed = 0;
    for (int i = 0; i < 200; ++i) {
        bool ok = false;
        Decipher(e, ("wrong" + std::to_string(i)).c_str(), &ok);
        passed += ok;
    }
    // One chance in 256 for each: a handful at most.
    EXPECT_LE(passed, 5);
}

// With a data descriptor the check byte is the high byte of the time, not
// of the CRC: the same header passes or fails with the flag alone.
TEST(Decryption, CheckByteComesFromTheTimeWhenTheCrcFollows) {
    BuildCrcTable();
    static char password[] = "pw";
    unzipState.password = password;
    unzipState.entryHeader.crc32 = 0xAB000000u;
    unzipState.entryHeader.modTime = 0xCD00u;
    for (bool descriptor : {false, true}) {
        ReferenceCipher cipher(password);
        unsigned char header[12];
        for (int i = 0; i < 11; ++i) header[i] = cipher.Encrypt((unsigned char)(i * 37));
        header[11] = cipher.Encrypt(descriptor ? 0xCD : 0xAB);
        unzipState.entryHasDescriptor = descriptor;
        EXPECT_TRUE(CheckEncryptionHeader(header));
        unzipState.entryHasDescriptor = !descriptor;
        EXPECT_FALSE(CheckEncryptionHeader(header));
    }
    unzipState.password = nullptr;
}

// Fills of any size decipher as one run, and the keys carry over from the
// header; DecryptBuffer agrees with DecryptByte and UpdateKeys.
TEST(Decryption, FillsOfAnySizeDecipherAsOneRun) {
    BuildCrcTable();
    std::mt19937 rng(12);
    Bytes plain(10000);
    for (auto& b : plain) b = (unsigned char)rng();
    ReferenceCipher cipher("key");
    Bytes cipherText;
    for (unsigned char b : plain) cipherText.push_back(cipher.Encrypt(b));

    InitKeys("key");
    Bytes buffered = cipherText;
    size_t at = 0;
    for (int32_t piece : {0, 1, 2047, 2048, 3, 5000}) {
        int32_t n = (int32_t)std::min<size_t>((size_t)piece, buffered.size() - at);
        DecryptBuffer(buffered.data() + at, n);
        at += n;
    }
    DecryptBuffer(buffered.data() + at, (int32_t)(buffered.size() - at));
    EXPECT_TRUE(buffered == plain);

    InitKeys("key");
    for (size_t i = 0; i < cipherText.size(); ++i) {
        unsigned char b = cipherText[i] ^ DecryptByte();
        UpdateKeys(b);
        ASSERT_EQ(b, plain[i]) << i;
    }
}

// The gate reads the header straight from the archive file.
class EncryptionGate : public EngineTest {
protected:
    // An image whose archive part is `header` then `more`; the archive file
    // stands on the header.
    void Place(const Bytes& header, const std::string& more) {
        UseImage(std::string(header.begin(), header.end()) + more);
        _llseek(unzipState.archiveFile, (LONG)sfxConfig.archiveStart, 0);
    }
    // Runs the gate under an armed extraction trap: 1 or 0 for its answer,
    // or the abort code plus 10.
    int Gate() {
        // Static: a local changed between the set-jump and the resume is lost.
        static AbortTrap trap;
        TakeExtractionTrap(&trap);
        if (TRAP_RESUMED(trap)) {
            DisarmExtractionTrap();
            return 10 + trap.code;
        }
        int result = ReadEncryptionHeader() ? 1 : 0;
        DisarmExtractionTrap();
        return result;
    }
    Bytes header_;
    void SetUp() override {
        EngineTest::SetUp();
        static char password[] = "gate";
        unzipState.password = password;
        unzipState.entryHasDescriptor = false;
        unzipState.entryHeader.crc32 = 0x5A000000u;
        ReferenceCipher cipher("gate");
        for (int i = 0; i < 11; ++i) header_.push_back(cipher.Encrypt((unsigned char)i));
        header_.push_back(cipher.Encrypt(0x5A));
    }
};

TEST_F(EncryptionGate, ReadsTwelveBytesAndCountsThemOffTheEntry) {
    Place(header_, "DATA");
    unzipState.compressedLeft = 16;
    EXPECT_EQ(Gate(), 1);
    EXPECT_EQ(unzipState.compressedLeft, 4u);
    char rest[4];
    EXPECT_EQ(_lread(unzipState.archiveFile, rest, 4), 4u);
    EXPECT_EQ(std::string(rest, 4), "DATA");
}

TEST_F(EncryptionGate, NoPasswordReadsNothing) {
    Place(header_, "");
    unzipState.password = nullptr;
    unzipState.compressedLeft = 12;
    int reads = NativeCallCount(NATIVE_OP_READ);
    EXPECT_EQ(Gate(), 0);
    EXPECT_EQ(NativeCallCount(NATIVE_OP_READ), reads);
    EXPECT_EQ(unzipState.compressedLeft, 12u);
}

TEST_F(EncryptionGate, ShortHeaderIsReadError14) {
    struct Case {
        const char* what;
        size_t bytesInFile;
        uint32_t compressedLeft;
    };
    const Case cases[] = {
        {"file ends inside the header", 7, 12},
        // The entry's own size cannot hold a header: reading one would take
        // bytes of the next record.
        {"entry shorter than a header", 12, 11},
    };
    for (const Case& c : cases) {
        Place(Bytes(header_.begin(), header_.begin() + c.bytesInFile), "");
        unzipState.compressedLeft = c.compressedLeft;
        EXPECT_EQ(Gate(), 10 + ABORT_FAILED) << c.what;
        EXPECT_EQ(LastBoxText(), ReadErrorText(READ_ERROR_ENCRYPTION_HEADER)) << c.what;
    }
}

}  // namespace
