// The byte streams: fills capped at the entry's data, the byte hand-out and
// its exhaustion, the output stage arithmetic, memory mode and the meter.
#include <cstring>
#include <string>

#include "engine/engine_fixture.h"
#include "ui/shown_names.h"
#include "launch/abort_trap.h"
#include "launch/sfx_config.h"
#include "ui/main_dialog.h"
#include "support/zip_writer.h"
#include "ui/meter.h"

namespace {

// Test data of `size` bytes from the shared noise writer; tests that need two patterns they can
// tell apart pass different seeds, as the stage test does with 3 and 5.
std::string Pattern(size_t size, unsigned seed = 7) { return zipw::Noise(size, seed); }

// Runs `body` under an extraction trap; the code it resumed with, or 0.
int Trapped(void (*body)()) {
    // The trap stays taken from here until it is disarmed below; TRAP_RESUMED is false on the
    // first pass, so `body` runs once, and if it aborts, control comes back with it true and the
    // body is skipped.
    static AbortTrap trap;
    TakeExtractionTrap(&trap);
    if (!TRAP_RESUMED(trap)) body();
    DisarmExtractionTrap();
    return trap.code;
}

// Its two helpers set up the input side (archive position and data left) and the output side (file
// and empty stage) so that each test starts from a known stream state.
class StreamTest : public EngineTest {
protected:
    // Puts the archive file on `data` (after a few bytes of something else)
    // with `data.size()` bytes of entry data to load.
    void LoadEntryData(const std::string& data, const std::string& after = "NEXT") {
        // The bytes after the data stay in the file so that a test can show no fill read past the
        // entry's end.
        UseImage("head" + data + after, "");
        // Skips the four "head" bytes so the first read starts on the entry data.
        _llseek(unzipState.archiveFile, 4, FILE_BEGIN);
        unzipState.compressedLeft = static_cast<uint32_t>(data.size());
        // No bytes loaded yet, so the first NextByte must fill.
        unzipState.inputAvail = 0;
    }
    void OpenOutput() {
        unzipState.outputFile = _lcreat("C:\\out.bin", 0);
        ASSERT_NE(unzipState.outputFile, HFILE_ERROR);
        // Keeps stageCursor == stageBuffer + stageCount, which the stage tests check after
        // flushing.
        unzipState.stageCursor = unzipState.stageBuffer;
        unzipState.stageCount = 0;
    }
};

// With 2 * IO_UNIT + 904 bytes the fills are IO_UNIT, IO_UNIT, then 904 and not a full unit; once
// compressedLeft is 0 a fill returns 0, and the next four bytes in the file are still unread.
TEST_F(StreamTest, EntryDataIsLoadedInFillsCappedAtItsEnd) {
    std::string data = Pattern(2 * IO_UNIT + 904);
    LoadEntryData(data);
    EXPECT_EQ(FillInput(), IO_UNIT);
    EXPECT_EQ(FillInput(), IO_UNIT);
    EXPECT_EQ(FillInput(), 904);
    EXPECT_EQ(unzipState.compressedLeft, 0u);
    EXPECT_EQ(FillInput(), 0);
    char next[4];
    ASSERT_EQ(_lread(unzipState.archiveFile, next, 4), 4u);
    EXPECT_EQ(std::string(next, 4), "NEXT");
}

// NextByte returns 8 while it hands out a byte and 0 once the data is spent; after that it leaves
// the cell alone and issues no further reads.
TEST_F(StreamTest, NextByteHandsOutEveryByteThenNothingAndKeepsTheCell) {
    std::string data = Pattern(5000);
    LoadEntryData(data);
    std::string got;
    uint16_t cell = 0;
    while (NextByte(&cell) == 8) got.push_back(static_cast<char>(cell));
    EXPECT_EQ(got, data);
    int readsAtEnd = NativeCallCount(NATIVE_OP_READ);
    cell = 0x1234;
    EXPECT_EQ(NextByte(&cell), 0);
    EXPECT_EQ(NextByte(&cell), 0);
    EXPECT_EQ(cell, 0x1234);
    EXPECT_EQ(NativeCallCount(NATIVE_OP_READ), readsAtEnd);
}

// With compressedLeft 0 from the start, exhaustion is seen before any read.
TEST_F(StreamTest, AnEntryWithoutDataReadsNothing) {
    LoadEntryData("");
    int before = NativeCallCount(NATIVE_OP_READ);
    uint16_t cell = 77;
    EXPECT_EQ(NextByte(&cell), 0);
    EXPECT_EQ(cell, 77);
    EXPECT_EQ(NativeCallCount(NATIVE_OP_READ), before);
}

TEST_F(StreamTest, MemoryModeHandsOutTheCallersBytesWithoutTouchingTheArchive) {
    LoadEntryData(Pattern(100));
    // compressedLeft is 0, so the three bytes can only come from inputCursor and inputAvail; the
    // unchanged read count shows the archive is not touched.
    unzipState.compressedLeft = 0;
    unzipState.memoryMode = true;
    const unsigned char source[3] = {1, 2, 3};
    unzipState.inputCursor = source;
    unzipState.inputAvail = 3;
    int before = NativeCallCount(NATIVE_OP_READ);
    uint16_t cell = 0;
    std::string got;
    while (NextByte(&cell) == 8) got.push_back(static_cast<char>(cell));
    EXPECT_EQ(got, std::string("\1\2\3", 3));
    EXPECT_EQ(NextByte(&cell), 0);
    EXPECT_EQ(NativeCallCount(NATIVE_OP_READ), before);
    unzipState.memoryMode = false;
}

// In memory mode the window goes straight through stageCursor into `dest`; stageCount still counts
// within a stage (5000 % IO_UNIT), but nothing is written and bytesWritten stays 0.
TEST_F(StreamTest, MemoryModeStagesLandContiguouslyInTheCallersBuffer) {
    std::string data = Pattern(5000);
    std::memcpy(unzipState.window, data.data(), data.size());
    std::string dest(6000, '\0');
    unzipState.memoryMode = true;
    unzipState.stageCursor = reinterpret_cast<unsigned char*>(&dest[0]);
    unzipState.stageCount = 0;
    int writes = NativeCallCount(NATIVE_OP_WRITE);
    FlushWindow(5000);
    unzipState.memoryMode = false;
    EXPECT_EQ(dest.substr(0, 5000), data);
    EXPECT_EQ(unzipState.stageCount, 5000 % IO_UNIT);
    EXPECT_EQ(NativeCallCount(NATIVE_OP_WRITE), writes);
    EXPECT_EQ(unzipState.bytesWritten, 0u);
}

// The stage holds two windows: 100 + WINDOW_SIZE fits without a write, and 100 + 2 * WINDOW_SIZE
// overflows it by exactly 100, giving one write of IO_UNIT bytes.
TEST_F(StreamTest, FlushWindowFillsTheStageBeforeEachWrite) {
    OpenOutput();
    std::string staged = Pattern(100, 3);
    std::memcpy(unzipState.stageBuffer, staged.data(), 100);
    unzipState.stageCursor = unzipState.stageBuffer + 100;
    unzipState.stageCount = 100;
    std::string window = Pattern(WINDOW_SIZE, 5);
    std::memcpy(unzipState.window, window.data(), WINDOW_SIZE);
    // The CRC starts at all ones and is compared complemented below; it covers only the bytes
    // written, not the 100 still staged.
    unzipState.crc = 0xFFFFFFFF;
    int writes = NativeCallCount(NATIVE_OP_WRITE);

    FlushWindow(WINDOW_SIZE);
    EXPECT_EQ(NativeCallCount(NATIVE_OP_WRITE) - writes, 0);
    FlushWindow(WINDOW_SIZE);

    // The second window completes the stage but for its last 100 bytes.
    EXPECT_EQ(NativeCallCount(NATIVE_OP_WRITE) - writes, 1);
    EXPECT_EQ(unzipState.stageCount, 100);
    EXPECT_EQ(unzipState.stageCursor, unzipState.stageBuffer + 100);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(unzipState.stageBuffer), 100), window.substr(WINDOW_SIZE - 100));
    EXPECT_EQ(unzipState.bytesWritten, static_cast<uint32_t>(IO_UNIT));
    _lclose(unzipState.outputFile);
    unzipState.outputFile = 0;
    std::string written = staged + window + window.substr(0, WINDOW_SIZE - 100);
    EXPECT_EQ(ReadHost("out.bin"), written);
    EXPECT_EQ(~unzipState.crc, zipw::Crc32(written));
}

TEST_F(StreamTest, AFailedOrShortWriteNamesTheFile) {
    // -1 makes the write fail outright, 10 makes it return only 10 bytes; both must abort and name
    // the file.
    for (int shortCount : {-1, 10}) {
        SCOPED_TRACE(shortCount);
        NativeClearFaults();
        OpenOutput();
        std::strcpy(unzipState.currentFileName, "C:\\Out\\big.dat");
        WidenName(unzipState.currentFileNameW, unzipState.currentFileName);
        // A full stage, so FlushOutput writes at once, and that write is the one set to fault.
        unzipState.stageCount = IO_UNIT;
        NativeFailCall(NATIVE_OP_WRITE, NativeCallCount(NATIVE_OP_WRITE) + 1, false, shortCount);
        EXPECT_EQ(Trapped([] { FlushOutput(); }), ABORT_FAILED);
        EXPECT_EQ(LastBoxText(), "Error writing to C:\\Out\\big.dat.  Possible cause: disk full.");
        _lclose(unzipState.outputFile);
        unzipState.outputFile = 0;
    }
}

// The meter hears about progress at most once per 64 KiB, as a percentage
// of totalSize that no byte count can overflow.
TEST_F(StreamTest, TheMeterIsToldThePercentageEvery64KiB) {
    struct Case {
        uint32_t total;
        uint32_t before;  // bytesWritten before one full stage is flushed
        int expected;     // position afterwards; -1: not updated
    } cases[] = {
        {131072000u, 65536000u - IO_UNIT, 50},
        {0xFFFFFFFFu, 0xFFFFFFFFu - IO_UNIT - 65536u, 99},
        {1000000u, 10000u, -1},                 // not yet 64 KiB past the mark
        {0u, 70000u, 0},                         // nothing to divide by: shown empty
    };
    RegisterMeterClass(nullptr);
    HWND owner = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    HWND meter = CreateWindowExA(0, "Meter", "", WS_CHILD, 0, 0, 80, 10, owner,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_METER)), nullptr, nullptr);
    ASSERT_NE(meter, nullptr);
    unzipState.ownerWindow = owner;
    unzipState.meterVisible = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        OpenOutput();
        // A position no case expects, so an update that should not happen shows.
        SendMessageA(meter, METER_SETPOS, 7, 0);
        sfxConfig.totalSize = c.total;
        unzipState.bytesWritten = c.before;
        unzipState.progressMark = 0;
        // Puts the mark exactly 64 KiB behind the count after one stage, so this flush is the
        // first one allowed to update the meter.
        if (c.before > 65536u) unzipState.progressMark = c.before + IO_UNIT - 65536u;
        // A mark past the count keeps the meter from being updated on this flush.
        if (c.expected < 0) unzipState.progressMark = c.before + 1;
        unzipState.stageCount = IO_UNIT;
        Sleep(DISPLAY_INTERVAL_MS);  // the display may change again
        FlushOutput();
        int position = static_cast<int>(SendMessageA(meter, METER_GETPOS, 0, 0));
        EXPECT_EQ(position, c.expected < 0 ? 7 : c.expected);
        _lclose(unzipState.outputFile);
        unzipState.outputFile = 0;
    }
    unzipState.ownerWindow = nullptr;
    DestroyWindow(owner);
}

}  // namespace
