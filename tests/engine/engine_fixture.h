// A sandboxed engine for the extraction tests: drive C: mapped to a fresh
// host folder, the image written there with an archive inside, the engine's
// buffers and tables set up as the launch sets them up.
#pragma once
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "platform/posix/native_control.h"
#include "support/zip_writer.h"

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes `prefix` and then the archive as C:\image.exe, opens it as the
    // archive file and points archiveStart at the archive.
    void UseImage(const std::string& archive, const std::string& prefix = "STUBBYTES");
    void UseArchive(const zipw::Archive& archive) { UseImage(archive.bytes); }
    int Run();

    std::string Host(const std::string& relative) const;   // host path under drive C:
    std::string ReadHost(const std::string& relative) const;
    bool HostExists(const std::string& relative) const;
    void WriteHost(const std::string& relative, const std::string& content) const;
    // Every path below the sandbox root (all drives), relative to it.
    std::set<std::string> ListSandbox() const;

    const std::vector<BoxRecord>& Boxes() const { return NativeBoxes(); }
    std::string LastBoxText() const;
    // Message 36 for the image with the read-error code.
    static std::string ReadErrorText(int code);

    std::string root_;     // sandbox root on the host
    std::string driveC_;   // host folder of C:
    unsigned char inputBuffer_[IO_BUFFER_SIZE];
    unsigned char stageBuffer_[IO_BUFFER_SIZE];
    unsigned char window_[WINDOW_BUFFER_SIZE];
    char messageBuffer_[MESSAGE_BUFFER_SIZE];
};
