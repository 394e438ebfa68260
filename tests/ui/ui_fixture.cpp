/*
 * Sets up a native environment for the dialog tests and builds the images they run. SetUp resets
 * the native layer and maps a fresh scratch folder as drive C:. Install writes a stub, builds an
 * image from an archive into C:\Apps, and loads it with a command line; Run then starts it.
 * PrepareMessages acquires the engine buffers and unpacks the message table for tests that need
 * them without a run, and TearDown releases them only when its flag is set. The free helpers
 * snapshot dialog controls and make archives whose bytes are the same on every run.
 */
#include "ui/ui_fixture.h"

#include <sys/stat.h>

#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "launch/memory_block.h"
#include "resources/packed_store.h"
#include "support/image_builder.h"

// The native layer reaches the state reset through a weak reference, which
// alone does not pull it out of the stub's library.
__attribute__((used)) static void (*const linkedStateReset)() = ResetProcessState;

const char CAPTION[] = "Morvek Self-Extractor";

void UiFixture::SetUp() {
    // Clears whatever an earlier test left in the native layer before the new folder is mapped.
    NativeReset();
    folder = MakeScratchFolder();
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(NativeMapDrive('C', folder.c_str()));
    MakeFolder("windows");
}

void UiFixture::TearDown() {
    if (messagesPrepared) {
        ReleaseMessageTable();
        ReleaseBlock(unzipState.window);
        ReleaseBlock(unzipState.inputBuffer);
        ReleaseBlock(unzipState.stageBuffer);
        // Nulled so the engine state no longer points at released blocks.
        unzipState.window = unzipState.inputBuffer = unzipState.stageBuffer = nullptr;
    }
    // A run that ended at the launch trap left its blocks to the system, which
    // frees them with the process; so does the reset here.
    NativeReset();
}

void UiFixture::PrepareMessages() {
    // The three blocks and the table are released in TearDown, and only because messagesPrepared
    // is set at the end.
    unzipState.window = static_cast<unsigned char*>(AcquireZeroed(WINDOW_BUFFER_SIZE));
    unzipState.inputBuffer = static_cast<unsigned char*>(AcquireZeroed(IO_BUFFER_SIZE));
    unzipState.stageBuffer = static_cast<unsigned char*>(AcquireZeroed(IO_BUFFER_SIZE));
    BuildCrcTable();
    UnpackMessageTable();
    messagesPrepared = true;
}

std::string UiFixture::MakeFolder(const std::string& path) {
    std::string host = folder;
    std::string part;
    // A trailing backslash is appended so the last part is made too: "Apps\Tools" makes
    // folder/Apps, then folder/Apps/Tools; mkdir's result is ignored, so a folder that exists
    // already is kept.
    for (char c : path + "\\") {
        if (c != '\\') {
            part += c;
            continue;
        }
        host += "/" + part;
        mkdir(host.c_str(), 0755);
        part.clear();
    }
    return host;
}

std::string UiFixture::HostPath(const std::string& windowsPath) {
    std::string host;
    // On failure the test records the path and the caller gets an empty string.
    EXPECT_TRUE(NativeHostPath(windowsPath.c_str(), &host)) << windowsPath;
    return host;
}

void UiFixture::Install(const zipw::Archive& zip, const std::vector<std::string>& options,
                        const std::string& name, const std::string& tail) {
    std::string stub = folder + "/stub.exe";
    WriteFileBytes(stub, SyntheticStub());
    BuiltImage built = BuildImage(zip.bytes, options, stub);
    // A builder failure stops the test and shows the builder's messages.
    ASSERT_EQ(built.exitCode, 0) << built.messages;
    std::string host = MakeFolder("Apps") + "/" + name;
    WriteFileBytes(host, built.image);
    std::string windowsPath = "C:\\Apps\\" + name;
    ASSERT_TRUE(NativeLoadImage(host.c_str(), windowsPath.c_str()));
    // The tail is appended as it is, so it needs its own leading space: tail " /S" gives
    // "C:\Apps\SETUP.EXE" in quotes followed by /S.
    NativeSetCommandLine(("\"" + windowsPath + "\"" + tail).c_str());
}

int UiFixture::Run() {
    return NativeRunProgram(ProgramEntry);
}

const NativeDialogRecord& UiFixture::OnlyDialog() {
    // Returned when the count is not one, so a caller can still read fields after the failure is
    // recorded.
    static const NativeDialogRecord none{};
    const auto& dialogs = NativeDialogs();
    EXPECT_EQ(1u, dialogs.size());
    return dialogs.size() == 1 ? dialogs[0] : none;
}

ControlShot Shoot(HWND dialog, int id) {
    ControlShot shot;
    HWND control = GetDlgItem(dialog, id);
    // False when the dialog has no control with that id or the native layer has no info for it.
    shot.exists = control && NativeWindowInfoOf(control, &shot.info);
    return shot;
}

std::string TextOf(HWND window) {
    NativeWindowInfo info;
    return NativeWindowInfoOf(window, &info) ? info.text : "(no window)";
}

zipw::Archive BigArchive(size_t size, const std::string& name) {
    std::string data(size, 0);
    // A fixed seed, so the same size always gives the same bytes; each byte is the top byte of the
    // generator's next state.
    uint32_t seed = 12345;
    for (char& c : data) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    return zipw::Build({{.name = name, .data = data}});
}

zipw::Archive SmallArchive() {
    // Two entries, the second deflated (method 8) under a subfolder.
    return zipw::Build({{.name = "hello.txt", .data = "hello, world\n"},
                        {.name = "docs/readme.txt", .data = "read me\n", .method = 8}});
}
