// Shared set-up of the user-interface tests: a fresh native world with a
// scratch folder as drive C:, the message table unpacked, and whole runs of
// images made by the builder with the dialog scripted.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native_control.h"
#include "support/zip_writer.h"

class UiFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Engine buffers and the message table, as the launch leaves them.
    void PrepareMessages();

    // Builds `name` in C:\Apps from the archive with builder options and
    // loads it as the running image; `tail` follows the program name.
    void Install(const zipw::Archive& zip, const std::vector<std::string>& options,
                 const std::string& name = "SETUP.EXE", const std::string& tail = "");
    // Runs the installed image; returns the exit code.
    int Run();

    // Makes C:\<path> as a folder; returns its host path.
    std::string MakeFolder(const std::string& path);
    std::string HostPath(const std::string& windowsPath);

    // The one dialog of the run.
    const NativeDialogRecord& OnlyDialog();

    std::string folder;
    bool messagesPrepared = false;
};

// A snapshot of a control of a running dialog; `exists` false when it has none.
struct ControlShot {
    bool exists = false;
    NativeWindowInfo info{};
};
ControlShot Shoot(HWND dialog, int id);
std::string TextOf(HWND window);

// An archive of one stored file of `size` pseudo-random bytes (large enough
// that an extraction writes many times and pumps messages in between).
zipw::Archive BigArchive(size_t size, const std::string& name = "big.bin");
zipw::Archive SmallArchive();

extern const char CAPTION[];
