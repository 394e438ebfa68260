// The stored-data copy moves runs of loaded bytes; it must do exactly what
// taking them one by one through NextByte does. Each case runs both ways from
// the same start, with the native call journal recording every read, write,
// seek, pump and meter repaint, and the two must agree on that journal, on
// what reached the file, on the stream state left behind and on the boxes.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "launch/abort_trap.h"
#include "launch/sfx_config.h"
#include "ui/main_dialog.h"
#include "support/zip_writer.h"
#include "ui/meter.h"

namespace {

namespace fs = std::filesystem;

// What the entry extraction did before the copy moved runs: the reference.
void CopyByteAtATime() {
    UnzipState& state = unzipState;
    uint16_t cell = 0;
    while (NextByte(&cell)) {
        *state.stageCursor++ = static_cast<unsigned char>(cell);
        if (++state.stageCount == IO_UNIT) FlushOutput();
    }
}

void (*copyUnderTest)();

int TrappedCopy() {
    static AbortTrap trap;
    TakeExtractionTrap(&trap);
    if (!TRAP_RESUMED(trap)) copyUnderTest();
    DisarmExtractionTrap();
    return trap.code;
}

struct Case {
    const char* name;
    size_t size;
    bool encrypted;
    long volumeEnd;      // bytes of the data on the first volume; -1: one file
    int readFault;       // 1-based read of the copy that fails or comes back short; 0: none
    int readShortCount;  // -1: the read fails
    int writeFault;      // 1-based write of the copy that fails or comes back short; 0: none
    int writeShortCount;
    int abortAtPeek;     // 1-based pump whose click the user confirms as an abort; 0: none
    bool meter;          // a visible meter with a small total, updated often
    int code;            // how the copy ends: 0, or the trap's code
};

struct Outcome {
    int code = 0;
    std::vector<std::string> calls;
    std::string written;   // the output file
    std::string staged;    // the stage's pending bytes
    uint32_t crc = 0;
    uint32_t compressedLeft = 0;
    int32_t inputAvail = 0;
    long cursorOffset = 0;
    DecryptKeys keys{};
    uint16_t currentDisk = 0;
    uint32_t bytesWritten = 0;
    uint32_t progressMark = 0;
    int meterPosition = -1;
    std::vector<std::string> boxes;
};

class StoredCopyTest : public EngineTest {
protected:
    Outcome RunOnce(const Case& c, void (*copy)()) {
        UnzipState& state = unzipState;
        std::string plain = zipw::Noise(c.size, 5);
        std::string data = plain;
        std::string header;
        if (c.encrypted) {
            std::string sealed = zipw::EncryptTraditional(plain, "secret", 0x5A);
            header = sealed.substr(0, 12);
            data = sealed.substr(12);
        }
        size_t first = c.volumeEnd < 0 ? data.size() : static_cast<size_t>(c.volumeEnd);
        WriteHost("vol1.bin", "head" + data.substr(0, first) + (c.volumeEnd < 0 ? "NEXT" : ""));
        if (c.volumeEnd >= 0) {
            // The next disk is already in the drive: the request opens it at once.
            fs::create_directories(root_ + "/a");
            NativeMapDrive('A', (root_ + "/a").c_str());
            NativeSetVolumeLabel('A', "PKBACK# 002");
            WriteHost("../a/SETUP.ZIP", data.substr(first) + "NEXT");
            std::strcpy(state.imagePath, "A:\\SETUP.EXE");
        }
        state.spanned = c.volumeEnd >= 0;
        state.volumesNamedExe = false;
        state.currentDisk = 1;
        if (state.archiveFile != HFILE_ERROR) _lclose(state.archiveFile);
        state.archiveFile = _lopen("C:\\vol1.bin", OF_READ);
        _llseek(state.archiveFile, 4, FILE_BEGIN);
        state.compressedLeft = static_cast<uint32_t>(data.size());
        state.entryEncrypted = c.encrypted;
        if (c.encrypted) {
            InitKeys("secret");
            DecryptBuffer(reinterpret_cast<unsigned char*>(&header[0]), 12);
        }
        state.inputAvail = 0;
        state.outputFile = _lcreat("C:\\out.bin", 0);
        state.stageCursor = state.stageBuffer;
        state.stageCount = 0;
        state.crc = 0xFFFFFFFF;
        state.bytesWritten = 0;
        state.progressMark = 0;
        std::strcpy(state.currentFileName, "C:\\out.bin");
        // As a run starts: the pump has just run, the display may change.
        state.pumpTick = GetTickCount();
        state.displayTick = state.pumpTick - DISPLAY_INTERVAL_MS;
        // Time passes at every pump, so that the meter moves more than once.
        NativeSetPeekClockStep(c.meter ? DISPLAY_INTERVAL_MS : 0);

        HWND owner = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
        HWND meter = CreateWindowExA(0, "Meter", "", WS_CHILD | WS_VISIBLE, 0, 0, 80, 10, owner,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_METER)), nullptr, nullptr);
        state.ownerWindow = owner;
        state.meterVisible = c.meter;
        sfxConfig.totalSize = c.meter ? 9 * IO_UNIT : 1000000000;

        NativeClearFaults();
        if (c.readFault) NativeFailCall(NATIVE_OP_READ, NativeCallCount(NATIVE_OP_READ) + c.readFault, false, c.readShortCount);
        if (c.writeFault)
            NativeFailCall(NATIVE_OP_WRITE, NativeCallCount(NATIVE_OP_WRITE) + c.writeFault, false, c.writeShortCount);
        int peeks = 0;
        NativeSetPumpHook([&](int) {
            if (++peeks == c.abortAtPeek) {
                PostMessageA(owner, WM_LBUTTONDOWN, 0, 0);
                NativeQueueAnswer(IDYES);
            }
        });
        size_t boxesBefore = NativeBoxes().size();

        NativeRecordCalls(true);
        copyUnderTest = copy;
        Outcome o;
        o.code = TrappedCopy();
        o.calls = NativeRecordedCalls();
        NativeRecordCalls(false);
        NativeSetPumpHook(nullptr);
        NativeClearFaults();

        o.staged.assign(reinterpret_cast<char*>(state.stageBuffer), static_cast<size_t>(state.stageCount));
        o.crc = state.crc;
        o.compressedLeft = state.compressedLeft;
        o.inputAvail = state.inputAvail;
        o.cursorOffset = state.inputCursor - state.inputBuffer;
        o.keys = state.keys;
        o.currentDisk = state.currentDisk;
        o.bytesWritten = state.bytesWritten;
        o.progressMark = state.progressMark;
        o.meterPosition = static_cast<int>(SendMessageA(meter, METER_GETPOS, 0, 0));
        for (size_t i = boxesBefore; i < NativeBoxes().size(); ++i) o.boxes.push_back(NativeBoxes()[i].text);
        _lclose(state.outputFile);
        state.outputFile = 0;
        o.written = ReadHost("out.bin");
        state.ownerWindow = nullptr;
        DestroyWindow(owner);
        // A complete copy leaves the file and the stage holding the plain data.
        if (o.code == 0) {
            EXPECT_EQ(o.written + o.staged, plain);
            EXPECT_EQ(o.compressedLeft, 0u);
        }
        return o;
    }
};

TEST_F(StoredCopyTest, RunsDoWhatByteAtATimeDoes) {
    RegisterMeterClass(nullptr);
    constexpr size_t U = IO_UNIT;
    constexpr long L = IO_UNIT;
    const Case cases[] = {
        // name, size, encrypted, volume end, read fault and short count, write fault and short count,
        // pump with an abort, meter, result
        {"one byte", 1, false, -1, 0, -1, 0, -1, 0, false, 0},
        {"one stage less a byte", U - 1, false, -1, 0, -1, 0, -1, 0, false, 0},
        {"exactly one stage", U, false, -1, 0, -1, 0, -1, 0, false, 0},
        {"one stage and a byte", U + 1, false, -1, 0, -1, 0, -1, 0, false, 0},
        {"many stages, meter steps", 6 * U + 1344, false, -1, 0, -1, 0, -1, 0, true, 0},
        {"encrypted", 4 * U + 808, true, -1, 0, -1, 0, -1, 0, false, 0},
        {"short read in one file", 4 * U + 808, false, -1, 3, 100, 0, -1, 0, false, ABORT_FAILED},
        {"failed read", 4 * U + 808, false, -1, 2, -1, 0, -1, 0, false, ABORT_FAILED},
        {"failed write", 4 * U + 808, false, -1, 0, -1, 2, -1, 0, false, ABORT_FAILED},
        {"short write", 4 * U + 808, false, -1, 0, -1, 3, 10, 0, false, ABORT_FAILED},
        {"abort at the second pump", 4 * U + 808, false, -1, 0, -1, 0, -1, 2, false, ABORT_FAILED},
        {"volume ends inside a fill", 4 * U + 808, true, L + 952, 0, -1, 0, -1, 0, false, 0},
        {"write fails with the stage out of step with the fills", 4 * U + 808, false, L + 952, 0, -1, 2, -1, 0, false, ABORT_FAILED},
        {"abort with the stage out of step with the fills", 4 * U + 808, true, L + 952, 0, -1, 0, -1, 2, false, ABORT_FAILED},
        {"volume ends on a fill's end", 4 * U + 808, false, 2 * L, 0, -1, 0, -1, 0, false, 0},
        {"volume ends after one byte", 2 * U + 904, false, 1, 0, -1, 0, -1, 0, true, 0},
        {"short read on the new volume", 4 * U + 808, false, 2 * L, 4, 7, 0, -1, 0, false, 0},
        {"new volume gives nothing", 4 * U + 808, false, 2 * L, 4, 0, 0, -1, 0, false, ABORT_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome bytes = RunOnce(c, CopyByteAtATime);
        EXPECT_EQ(bytes.code, c.code);
        Outcome runs = RunOnce(c, CopyStoredData);
        EXPECT_EQ(runs.code, bytes.code);
        EXPECT_EQ(runs.calls, bytes.calls);
        EXPECT_EQ(runs.written, bytes.written);
        EXPECT_EQ(runs.staged, bytes.staged);
        EXPECT_EQ(runs.crc, bytes.crc);
        EXPECT_EQ(runs.compressedLeft, bytes.compressedLeft);
        EXPECT_EQ(runs.inputAvail, bytes.inputAvail);
        EXPECT_EQ(runs.cursorOffset, bytes.cursorOffset);
        EXPECT_EQ(runs.keys.key0, bytes.keys.key0);
        EXPECT_EQ(runs.keys.key2, bytes.keys.key2);
        EXPECT_EQ(runs.currentDisk, bytes.currentDisk);
        EXPECT_EQ(runs.bytesWritten, bytes.bytesWritten);
        EXPECT_EQ(runs.progressMark, bytes.progressMark);
        EXPECT_EQ(runs.meterPosition, bytes.meterPosition);
        EXPECT_EQ(runs.boxes, bytes.boxes);
    }
}

}  // namespace
