// Shared set-up of the launch tests: a fresh native world with a scratch
// folder as drive C:, and the process state the launch has built by the time
// a step under test runs.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "native_control.h"

class LaunchFixture : public ::testing::Test {
protected:
    void SetUp() override;

    // Text buffers, engine buffers, CRC table, signatures and message table,
    // as after initialisation step g.
    void PrepareLaunchState();
    // Writes bytes to C:\<name>; returns the Windows path.
    std::string WriteFile(const std::string& name, const std::string& bytes);
    // Opens archiveFile on a Windows path as the launch does.
    void OpenArchive(const std::string& windowsPath);
    // Runs body; true when it ended the process, with the code in *exitCode.
    bool EndsRun(const std::function<void()>& body, unsigned* exitCode = nullptr);
    // The text of the only message box shown so far ("" and a failure otherwise).
    std::string OnlyBoxText();

    std::string folder;
};

// Little-endian writes into a byte string.
void PutLe32(std::string& bytes, size_t at, uint32_t value);
uint32_t Crc32Of(const std::string& bytes);
