#include "launch/launch_fixture.h"

#include <zlib.h>

#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "launch/memory_block.h"
#include "resources/packed_store.h"
#include "support/image_builder.h"

// The native layer reaches the state reset through a weak reference, which
// alone does not pull it out of the stub's library.
__attribute__((used)) void (*const linkedStateReset)() = ResetProcessState;

void LaunchFixture::SetUp() {
    NativeReset();
    folder = MakeScratchFolder();
    // The assertion stops the test at once if the mapping fails, because every Windows path used
    // later resolves through C:.
    ASSERT_TRUE(NativeMapDrive('C', folder.c_str()));
}

void LaunchFixture::PrepareLaunchState() {
    // Every buffer comes zeroed from AcquireZeroed, so strings in them start out empty and
    // terminated.
    launchState.customTitle = static_cast<char*>(AcquireZeroed(CUSTOM_TITLE_SIZE));
    launchState.creationInfo = static_cast<char*>(AcquireZeroed(CREATION_INFO_SIZE));
    launchState.messageBuffer = static_cast<char*>(AcquireZeroed(MESSAGE_BUFFER_SIZE));
    unzipState.window = static_cast<unsigned char*>(AcquireZeroed(WINDOW_BUFFER_SIZE));
    unzipState.inputBuffer = static_cast<unsigned char*>(AcquireZeroed(IO_BUFFER_SIZE));
    unzipState.stageBuffer = static_cast<unsigned char*>(AcquireZeroed(IO_BUFFER_SIZE));
    // Signatures, the CRC table and the message table are built after the buffers they fill.
    AssembleSignatures();
    BuildCrcTable();
    UnpackMessageTable();
}

std::string LaunchFixture::WriteFile(const std::string& name, const std::string& bytes) {
    WriteFileBytes(folder + "/" + name, bytes);
    // WriteFile("a.zip", bytes) writes <folder>/a.zip and returns "C:\a.zip".
    return "C:\\" + name;
}

void LaunchFixture::OpenArchive(const std::string& windowsPath) {
    unzipState.archiveFile = _lopen(windowsPath.c_str(), OF_READ | OF_SHARE_DENY_WRITE);
    // On failure, the path is printed with the message.
    ASSERT_NE(unzipState.archiveFile, HFILE_ERROR) << windowsPath;
}

bool LaunchFixture::EndsRun(const std::function<void()>& body, unsigned* exitCode) {
    // Preset so that *exitCode reads 12345 when NativeCatchExit leaves the code untouched.
    UINT code = 12345;
    bool ended = NativeCatchExit(body, &code);
    if (exitCode) *exitCode = code;
    return ended;
}

std::string LaunchFixture::OnlyBoxText() {
    const auto& boxes = NativeBoxes();
    EXPECT_EQ(boxes.size(), 1u);
    // Returns "" unless exactly one box exists, so the caller never indexes an empty list.
    return boxes.size() == 1 ? boxes[0].text : "";
}

void PutLe32(std::string& bytes, size_t at, uint32_t value) {
    // PutLe32(b, 0, 0x04030201) stores bytes 01 02 03 04; at() throws std::out_of_range past the
    // end instead of growing the string.
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<char>(value >> (8 * i));
}

uint32_t Crc32Of(const std::string& bytes) {
    // zlib crc32 with a starting value of 0 gives the CRC-32 of the whole string.
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}
