// Unpacking the store with the stub's own decoder in memory mode.
#include <zlib.h>

#include <cstring>
#include <string>

#include "engine/unzip_state.h"
#include "launch/launch_fixture.h"
#include "launch/memory_block.h"
#include "launch/messages.h"
#include "resources/packed_store.h"

namespace {

// Raw deflate (windowBits -15, no zlib header) at level 9; the output is sized by deflateBound so
// that one Z_FINISH call completes, then it is trimmed to total_out.
std::string DeflateRaw(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Inflates the stream with zlib itself, apart from the stub's decoder, to learn the table's real
// length; two store blocks of room let any table up to that size finish in one call, and the
// EXPECT flags a stream that does not end.
size_t ZlibUnpackedSize(const unsigned char* stream, uint32_t length) {
    z_stream z{};
    inflateInit2(&z, -15);
    std::string out(STORE_BLOCK_SIZE * 2, '\0');
    z.next_in = const_cast<Bytef*>(stream);
    z.avail_in = length;
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    size_t size = z.total_out;
    inflateEnd(&z);
    return size;
}

// A plain alias of LaunchFixture, so these tests share its per-test setup.
class PackedStore : public LaunchFixture {};

TEST_F(PackedStore, TableLandsInTheStoreWithSentinelsAndZeros) {
    PrepareLaunchState();
    const unsigned char* store = MessageTableBase();
    ASSERT_NE(store, nullptr);
    // Entry 0 sits at the very base of the store.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(GetMessage(0)), store);
    EXPECT_STREQ(GetMessage(MSG_KEY_AUTO), "AUTO");
    EXPECT_STREQ(GetMessage(MSG_DAMAGED),
                 "Zip file is damaged, truncated, or has been changed since it was created.   "
                 "If you downloaded this file, try downloading again.");
    // Entry 52 starts right after the terminator of text 51.
    const char* text51 = GetMessage(MSG_THIS_FILE);
    // The +1 steps over text 51's terminator.
    EXPECT_EQ(GetMessage(MSG_MAIN_DIALOG), text51 + strlen(text51) + 1);
    const unsigned char* dialog = reinterpret_cast<const unsigned char*>(GetMessage(MSG_MAIN_DIALOG));
    // The first four bytes, read little-endian, are the template's style dword, the same value
    // store_contents_test.cpp names DIALOG_STYLE.
    EXPECT_EQ(dialog[0] | dialog[1] << 8 | dialog[2] << 16 | static_cast<uint32_t>(dialog[3]) << 24,
              0x90C800C4u);

    // Past the table's end (as zlib unpacks it) every byte stays zero up to
    // the sentinels.
    size_t tableEnd = ZlibUnpackedSize(packedMessageStream, packedMessageStreamLength);
    // The two sentinel bytes sit at STORE_SENTINEL_AT and the byte after it.
    EXPECT_EQ(store[STORE_SENTINEL_AT], 0xDE);
    EXPECT_EQ(store[STORE_SENTINEL_AT + 1], 0xAD);
    EXPECT_LT(tableEnd, static_cast<size_t>(STORE_SENTINEL_AT));
    // The table must end somewhere past the start of entry 52, since the main dialog's template
    // lies inside it.
    EXPECT_GT(tableEnd, static_cast<size_t>(packedEntryOffsets[MSG_MAIN_DIALOG]));
    // ASSERT stops at the first non-zero byte, so one stray byte does not produce thousands of
    // failures.
    for (size_t at = tableEnd; at < STORE_SENTINEL_AT; ++at) ASSERT_EQ(store[at], 0) << "at " << at;
    // After the unpack, memory mode is off, there is no input cursor left, and no message box was
    // shown.
    EXPECT_FALSE(unzipState.memoryMode);
    EXPECT_EQ(unzipState.inputCursor, nullptr);
    EXPECT_EQ(NativeBoxes().size(), 0u);
}

TEST_F(PackedStore, OverrunIntoTheSentinelsIsHeaderCorrupt) {
    PrepareLaunchState();
    // The table from PrepareLaunchState is released first so that each unpack below starts without
    // one.
    ReleaseMessageTable();
    // Two overruns: one byte into the sentinels, and a table as large as the whole block.
    const size_t sizes[] = {STORE_SENTINEL_AT + 1, STORE_BLOCK_SIZE};
    for (size_t size : sizes) {
        std::string stream = DeflateRaw(std::string(size, 'x'));
        // EndsRun reports whether the call ended the run; each overrun must end it with the
        // header-corrupt box.
        EXPECT_TRUE(EndsRun([&] {
            UnpackMessageTableFrom(reinterpret_cast<const unsigned char*>(stream.data()),
                                   static_cast<uint32_t>(stream.size()));
        })) << size;
        EXPECT_EQ(NativeBoxes().back().text, TEXT_HEADER_CORRUPT);
    }
    // Exactly up to the sentinels is still fine.
    std::string stream = DeflateRaw(std::string(STORE_SENTINEL_AT, 'x'));
    EXPECT_FALSE(EndsRun([&] {
        UnpackMessageTableFrom(reinterpret_cast<const unsigned char*>(stream.data()),
                               static_cast<uint32_t>(stream.size()));
    }));
}

TEST_F(PackedStore, TextsAreConvertedFromOemButTheTemplateIsNot) {
    PrepareLaunchState();
    ReleaseMessageTable();
    // 0x82 is e-acute in the OEM set and 0xE9 in the ANSI set.
    std::string table(STORE_SENTINEL_AT - 1, '\x82');
    std::string stream = DeflateRaw(table);
    UnpackMessageTableFrom(reinterpret_cast<const unsigned char*>(stream.data()),
                           static_cast<uint32_t>(stream.size()));
    const unsigned char* store = MessageTableBase();
    // textsEnd is where entry 52 starts: bytes before it count as texts, bytes from it on as the
    // template.
    uint32_t textsEnd = packedEntryOffsets[MSG_MAIN_DIALOG];
    EXPECT_EQ(store[0], 0xE9);
    // The last text byte is converted and the first template byte keeps its OEM value, so the
    // conversion stops exactly at entry 52.
    EXPECT_EQ(store[textsEnd - 1], 0xE9);
    EXPECT_EQ(store[textsEnd], 0x82);
}

TEST_F(PackedStore, MissingMemoryIsHeaderCorrupt) {
    // A dry run counts the allocations: the unpack buffer first, the store
    // block last, the decoder's own tables (if any) in between.
    PrepareLaunchState();
    ReleaseMessageTable();
    int before = NativeCallCount(NATIVE_OP_ALLOC);
    UnpackMessageTable();
    int count = NativeCallCount(NATIVE_OP_ALLOC) - before;
    ASSERT_GE(count, 2);
    // Only the first allocation (the unpack buffer) and the last one (the store block) are made to
    // fail.
    for (int nth : {1, count}) {
        // SetUp runs again so that each failing run starts from fresh fixture state rather than
        // from the dry run's.
        SetUp();
        PrepareLaunchState();
        ReleaseMessageTable();
        // NativeFailCall takes the absolute number of the call to fail, so the nth allocation from
        // here on is the current count plus nth.
        NativeFailCall(NATIVE_OP_ALLOC, NativeCallCount(NATIVE_OP_ALLOC) + nth);
        EXPECT_TRUE(EndsRun([] { UnpackMessageTable(); })) << nth;
        EXPECT_EQ(OnlyBoxText(), TEXT_HEADER_CORRUPT);
        // After the failure no table is left behind.
        EXPECT_EQ(MessageTableBase(), nullptr);
    }
}

TEST_F(PackedStore, PasswordTemplateIsUnpackedAfreshEachTime) {
    PrepareLaunchState();
    // A snapshot of the whole store block; at the end it must be unchanged, so unpacking the
    // template does not touch the store.
    std::string table(reinterpret_cast<const char*>(MessageTableBase()), STORE_BLOCK_SIZE);
    // An extraction abandoned mid-entry leaves its input state behind.
    unzipState.compressedLeft = 5000;
    for (int round = 0; round < 2; ++round) {
        unsigned char* dialog = UnpackPasswordTemplate();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog[0] | dialog[1] << 8 | dialog[2] << 16 | static_cast<uint32_t>(dialog[3]) << 24,
                  0x90C800C4u);
        // 414 bytes of template, the rest of the 600 stays zero.
        EXPECT_NE(dialog[PASSWORD_TEMPLATE_SIZE - 4] | dialog[PASSWORD_TEMPLATE_SIZE - 6], 0);
        for (int i = PASSWORD_TEMPLATE_SIZE; i < PASSWORD_TEMPLATE_BUFFER_SIZE; ++i) ASSERT_EQ(dialog[i], 0) << i;
        EXPECT_FALSE(unzipState.memoryMode);
        EXPECT_EQ(unzipState.stageCursor, nullptr);
        // Each round frees its block, so the second round must unpack again and cannot reuse the
        // first result.
        ReleaseBlock(dialog);
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(MessageTableBase()), STORE_BLOCK_SIZE), table);

    // Failing the next allocation gives a different box text from the store's header-corrupt
    // message.
    NativeFailCall(NATIVE_OP_ALLOC, NativeCallCount(NATIVE_OP_ALLOC) + 1);
    EXPECT_TRUE(EndsRun([] { UnpackPasswordTemplate(); }));
    EXPECT_EQ(OnlyBoxText(), "no memory for resources");
}

}  // namespace
