// The image checks: header CRC over the stub and header text, the entry point
// in the PE header, and the end-record probe.
#include <string>

#include "engine/unzip_state.h"
#include "launch/launch_fixture.h"
#include "launch/launch_state.h"
#include "launch/messages.h"
#include "launch/sfx_config.h"
#include "launch/text_util.h"

namespace {

// The marker VerifyHeaderCrc is handed to find the configuration block; the four bytes right after
// its first copy in the span are the stored CRC field, which the check counts as zero.
const std::string MARKER("RDQ\x01sfx\x02", 8);
const uint32_t ENTRY_POINT = 0x1234;
// Offset 60 of the DOS header holds this value; the PE signature sits here, the entry point 40
// bytes later (4 signature bytes, a 20-byte file header, 16 bytes into the optional header) and
// the section table 248 bytes later.
const size_t PE_AT = 64;           // the DOS header's pointer to the PE signature
const size_t BLOCK_AT = 500;       // the configuration block
const size_t TEXT_AT = 700;        // the header text
const size_t ARCHIVE_AT = 720;     // the archive; the CRC span ends here

// DOS header, PE headers, stub bytes with the configuration block, header
// text, then archive bytes.
std::string MakeImage() {
    std::string image(ARCHIVE_AT, '\0');
    // Each byte gets a varied nonzero value from i * 7 + 1, so flipping any one of them changes
    // the CRC.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + 1);
    image[0] = 'M';
    image[1] = 'Z';
    PutLe32(image, 60, PE_AT);
    image.replace(PE_AT, 4, std::string("PE\0\0", 4));
    PutLe32(image, PE_AT + 40, ENTRY_POINT);
    image.replace(BLOCK_AT, 8, MARKER);
    image.replace(TEXT_AT, 10, std::string("d\0r\0s\0t\0i\0", 10));
    // A minimal 22-byte end record, the signature and 18 zero bytes, so the image ends at
    // ARCHIVE_AT + 22 = 742 and the signature sits exactly at ARCHIVE_AT.
    image += std::string("PK\x05\x06", 4) + std::string(18, '\0');
    return image;
}

// The CRC the builder stores: the span with the given field zeroed, from start.
uint32_t SpanCrc(std::string image, size_t zeroAt, size_t start = 0) {
    // The image is taken by value, so zeroing the field here leaves the caller's copy intact; the
    // hashed bytes run from start up to ARCHIVE_AT and never into the archive.
    PutLe32(image, zeroAt, 0);
    return Crc32Of(image.substr(start, ARCHIVE_AT - start));
}

class SelfVerification : public LaunchFixture {
protected:
    // Runs the CRC check over image; true when it passed.
    bool CrcPasses(const std::string& image, uint32_t stored, uint32_t flags = 0,
                   uint32_t spanEnd = ARCHIVE_AT) {
        // SetUp is rerun on each call so that several checks in one test, or one per loop case,
        // each start from a fresh fixture and a freshly written SETUP.EXE.
        SetUp();
        PrepareLaunchState();
        OpenArchive(WriteFile("SETUP.EXE", image));
        sfxConfig.flags = flags;
        // EndsRun reports whether the check ended the run: a passing check returns normally, and a
        // failing one must show exactly the header-corrupt text.
        bool ended = EndsRun([&] {
            VerifyHeaderCrc(spanEnd, stored, reinterpret_cast<const unsigned char*>(MARKER.data()));
        });
        if (ended) {
            EXPECT_EQ(OnlyBoxText(), TEXT_HEADER_CORRUPT);
        }
        return !ended;
    }
};

TEST_F(SelfVerification, CrcCoversStubAndHeaderTextButNotTheArchive) {
    const struct {
        const char* what;
        size_t at;
        uint32_t flags;
        bool passes;
    } cases[] = {
        {"nothing changed", 0, 0, true},
        {"a stub byte", 400, 0, false},
        {"the DOS header", 2, 0, false},
        {"a header text byte", TEXT_AT + 1, 0, false},
        {"an archive byte", ARCHIVE_AT + 5, 0, true},
        {"the stored CRC field itself", BLOCK_AT + 9, 0, true},
        {"the DOS header, CRC after the PE headers", 2, SFX_CRC_AFTER_PE_HEADER, true},
        {"the PE headers, CRC after them", PE_AT + 100, SFX_CRC_AFTER_PE_HEADER, true},
        {"a section table byte, CRC after the PE headers", PE_AT + 248, SFX_CRC_AFTER_PE_HEADER, false},
        {"a stub byte, CRC after the PE headers", 400, SFX_CRC_AFTER_PE_HEADER, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string image = MakeImage();
        // With the flag the span starts after the PE headers at PE_AT + 248 = 312, so flips at 2
        // and at PE_AT + 100 = 164 fall before it, while 312 and 400 fall inside.
        size_t start = (c.flags & SFX_CRC_AFTER_PE_HEADER) ? PE_AT + 248 : 0;
        // The stored CRC is taken before the flip, and at = 0 flips nothing; the flip at BLOCK_AT
        // + 9 still passes because that byte lies in the field the check zeroes.
        uint32_t stored = SpanCrc(image, BLOCK_AT + 8, start);
        if (c.at) image[c.at] = static_cast<char>(image[c.at] ^ 0x40);
        EXPECT_EQ(CrcPasses(image, stored, c.flags), c.passes);
    }
}

TEST_F(SelfVerification, FirstOccurrenceOfTheMarkerIsTheBlock) {
    std::string image = MakeImage();
    // This earlier copy of the marker is found first, so the check zeroes 308 to 311 and keeps the
    // field after BLOCK_AT; only a CRC computed with 308 zeroed matches.
    image.replace(300, 8, MARKER);
    PutLe32(image, 308, 0xA5A5A5A5);  // what follows the earlier copy
    PutLe32(image, BLOCK_AT + 8, 0x11223344);
    EXPECT_TRUE(CrcPasses(image, SpanCrc(image, 308)));
    EXPECT_FALSE(CrcPasses(image, SpanCrc(image, BLOCK_AT + 8)));
}

TEST_F(SelfVerification, DamagedSpansAreHeaderCorrupt) {
    std::string image = MakeImage();
    uint32_t stored = SpanCrc(image, BLOCK_AT + 8);
    // Each of these fails: spanEnd 0 gives an empty span, the 600-byte file ends before the span
    // end of 720, and a 7-byte span cannot hold the 8-byte marker.
    EXPECT_FALSE(CrcPasses(image, stored, 0, 0)) << "empty span";
    EXPECT_FALSE(CrcPasses(image.substr(0, 600), stored)) << "file cut before the span end";
    EXPECT_FALSE(CrcPasses(MARKER.substr(0, 7), stored, 0, 7)) << "span shorter than the marker";

    std::string unmarked = image;
    unmarked[BLOCK_AT] = 'X';
    EXPECT_FALSE(CrcPasses(unmarked, SpanCrc(unmarked, BLOCK_AT + 8))) << "no marker";

    // A PE header offset whose headers end past the span: the start is beyond it.
    std::string farPe = image;
    // An e_lfanew of 620 puts the end of the PE headers at 620 + 248 = 868, past the span end of
    // 720; 0xFFFFFF00 lies far beyond the file as well.
    PutLe32(farPe, 60, ARCHIVE_AT - 100);
    EXPECT_FALSE(CrcPasses(farPe, 0xFFFFFFFF, SFX_CRC_AFTER_PE_HEADER));
    PutLe32(farPe, 60, 0xFFFFFF00);
    EXPECT_FALSE(CrcPasses(farPe, 0xFFFFFFFF, SFX_CRC_AFTER_PE_HEADER));
}

TEST_F(SelfVerification, MarkerAtTheVeryEndOfTheSpan) {
    // Fewer than four bytes follow it: only those inside the span count as zero.
    std::string image = std::string(40, 'x') + MARKER + "ab";
    // The marker covers 40 to 47 and the span ends at 50, so only 48 and 49 are zeroed; in the
    // next case nothing follows the marker and the span is hashed unchanged.
    std::string zeroed = std::string(40, 'x') + MARKER + std::string(2, '\0');
    uint32_t span = static_cast<uint32_t>(image.size());
    EXPECT_TRUE(CrcPasses(image, Crc32Of(zeroed), 0, span));
    image = std::string(40, 'x') + MARKER;
    EXPECT_TRUE(CrcPasses(image, Crc32Of(image), 0, static_cast<uint32_t>(image.size())));
}

TEST_F(SelfVerification, NoMemoryForTheSpanIsHeaderCorrupt) {
    std::string image = MakeImage();
    uint32_t stored = SpanCrc(image, BLOCK_AT + 8);
    SetUp();
    PrepareLaunchState();
    OpenArchive(WriteFile("SETUP.EXE", image));
    // Fails the next allocation, which the check needs for the span; that must end the run as
    // header corrupt instead of passing.
    NativeFailCall(NATIVE_OP_ALLOC, NativeCallCount(NATIVE_OP_ALLOC) + 1);
    EXPECT_TRUE(EndsRun([&] {
        VerifyHeaderCrc(ARCHIVE_AT, stored, reinterpret_cast<const unsigned char*>(MARKER.data()));
    }));
    EXPECT_EQ(OnlyBoxText(), TEXT_HEADER_CORRUPT);
}

TEST_F(SelfVerification, EntryPointComesFromThePeHeader) {
    const struct {
        const char* what;
        std::function<void(std::string&)> change;
        uint32_t expected;
        bool passes;
    } cases[] = {
        {"matching", [](std::string&) {}, ENTRY_POINT, true},
        {"stored entry point 0", [](std::string&) {}, 0, false},
        {"different", [](std::string& i) { PutLe32(i, PE_AT + 40, ENTRY_POINT + 1); }, ENTRY_POINT, false},
        {"file shorter than the DOS header", [](std::string& i) { i.resize(50); }, ENTRY_POINT, false},
        {"PE headers cut short", [](std::string& i) { i.resize(PE_AT + 200); }, ENTRY_POINT, false},
        {"PE offset beyond the file", [](std::string& i) { PutLe32(i, 60, 100000); }, ENTRY_POINT, false},
        {"PE offset negative as a seek", [](std::string& i) { PutLe32(i, 60, 0x80000010); }, ENTRY_POINT,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        std::string image = MakeImage();
        c.change(image);
        std::string path = WriteFile("SETUP.EXE", image);
        // CheckEntryPoint opens the file named by imagePath with its own handle; the archive
        // handle is moved to 17 first so the test can see that its position stays untouched.
        TextCopy(unzipState.imagePath, path.c_str(), PATH_BUFFER_SIZE);
        OpenArchive(path);
        LONG archivePosition = _llseek(unzipState.archiveFile, 17, FILE_BEGIN);
        sfxConfig.entryPoint = c.expected;
        EXPECT_EQ(CheckEntryPoint(), c.passes);
        // Whether the case passes or fails, only the archive handle may stay open and no
        // allocation may be left live.
        EXPECT_EQ(NativeOpenFileCount(), 1) << "its own handle is closed";
        EXPECT_EQ(_llseek(unzipState.archiveFile, 0, FILE_CURRENT), archivePosition);
        EXPECT_EQ(NativeLiveAllocations(), 0);
    }
}

TEST_F(SelfVerification, EntryPointCheckFailsWithoutFileOrMemory) {
    // A path naming no file fails; C:\SETUP.EXE then names the file just written, which passes
    // until an allocation is failed, and that failure must leave no file open.
    TextCopy(unzipState.imagePath, "C:\\MISSING.EXE", PATH_BUFFER_SIZE);
    sfxConfig.entryPoint = ENTRY_POINT;
    EXPECT_FALSE(CheckEntryPoint());

    WriteFile("SETUP.EXE", MakeImage());
    TextCopy(unzipState.imagePath, "C:\\SETUP.EXE", PATH_BUFFER_SIZE);
    EXPECT_TRUE(CheckEntryPoint());
    NativeFailCall(NATIVE_OP_ALLOC, NativeCallCount(NATIVE_OP_ALLOC) + 1);
    EXPECT_FALSE(CheckEntryPoint());
    EXPECT_EQ(NativeOpenFileCount(), 0);
}

TEST_F(SelfVerification, EndRecordProbe) {
    const struct {
        const char* what;
        uint32_t offset;
        bool passes;
    } cases[] = {
        {"signature in place", ARCHIVE_AT, true},
        {"one byte off", ARCHIVE_AT + 1, false},
        {"inside the stub", 100, false},
        {"three bytes before the end", ARCHIVE_AT + 19, false},
        {"beyond the end", 100000, false},
        {"beyond a signed seek", 0x80000000u, false},
    };
    // With the image ending at 742, offset 739 leaves three bytes, too few for the 4-byte
    // signature, and 0x80000000 is negative as a signed seek; every offset but ARCHIVE_AT must end
    // the run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        PrepareLaunchState();
        OpenArchive(WriteFile("SETUP.EXE", MakeImage()));
        sfxConfig.endRecordOffset = c.offset;
        // Starts at 99 so that a 0 afterwards proves the run was ended with exit code 0.
        unsigned code = 99;
        bool ended = EndsRun([] { ProbeEndRecord(); }, &code);
        EXPECT_EQ(ended, !c.passes);
        if (ended) {
            EXPECT_EQ(code, 0u);
            EXPECT_EQ(OnlyBoxText(), GetMessage(MSG_DAMAGED));
            EXPECT_EQ(NativeBoxes()[0].Icon(), static_cast<UINT>(MB_ICONERROR));
        }
    }
}

}  // namespace
