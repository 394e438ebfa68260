/*
 * Builds a sandboxed extraction engine for each test and gives the tests host-side views of it.
 * SetUp makes a fresh temporary folder and maps drive C: to its "c" subfolder. It then points the
 * global unzipState and launchState at this fixture's own zeroed buffers and builds the CRC and
 * message tables. A test then calls UseImage to write and open C:\image.exe, and Run to extract
 * it. TearDown closes any handles still open, detaches the buffers and deletes the sandbox.
 * Reset-style reuse therefore needs TearDown before SetUp.
 */
#include "engine/engine_fixture.h"

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "launch/launch_state.h"
#include "launch/sfx_config.h"
#include "resources/packed_store.h"

namespace fs = std::filesystem;

void EngineTest::SetUp() {
    // Clears the native layer before anything is mapped, so no drive, share or box from an earlier
    // test carries over.
    NativeReset();
    // mkdtemp rewrites the six X's in place, so the pattern must be a writable array rather than a
    // string literal.
    char pattern[] = "/tmp/sfx-engine-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    driveC_ = root_ + "/c";
    fs::create_directories(driveC_);
    // C: must be mapped before the current directory can be set on it.
    ASSERT_TRUE(NativeMapDrive('C', driveC_.c_str()));
    NativeSetCurrentDirectory("C:\\");

    AssembleSignatures();
    std::memset(inputBuffer_, 0, sizeof inputBuffer_);
    std::memset(stageBuffer_, 0, sizeof stageBuffer_);
    std::memset(window_, 0, sizeof window_);
    // The engine keeps only pointers into these fixture arrays. TearDown nulls them, so no pointer
    // outlives the fixture.
    unzipState.inputBuffer = inputBuffer_;
    unzipState.stageBuffer = stageBuffer_;
    unzipState.window = window_;
    std::memset(messageBuffer_, 0, sizeof messageBuffer_);
    launchState.messageBuffer = messageBuffer_;
    launchState.waitCursor = LoadCursorA(nullptr, IDC_WAIT);
    launchState.arrowCursor = LoadCursorA(nullptr, IDC_ARROW);
    // HFILE_ERROR means "no archive open"; TearDown and UseImage test for it before calling
    // _lclose.
    unzipState.archiveFile = HFILE_ERROR;
    unzipState.currentDisk = 1;
    // Each test's drive is new: no folder is known on it yet.
    unzipState.knownFolderSize = 0;
    BuildCrcTable();
    UnpackMessageTable();
    // The default destination C:\Out lands at driveC_/Out on the host; tests copy their own folder
    // over it.
    std::strcpy(unzipState.destFolder, "C:\\Out");
    std::strcpy(unzipState.imagePath, "C:\\image.exe");
    sfxConfig.totalSize = 1000000;
}

void EngineTest::TearDown() {
    // The two handles use different "none" values: HFILE_ERROR for the archive and 0 for the
    // output file.
    if (unzipState.archiveFile != HFILE_ERROR) _lclose(unzipState.archiveFile);
    unzipState.archiveFile = HFILE_ERROR;
    if (unzipState.outputFile != 0) _lclose(unzipState.outputFile);
    unzipState.outputFile = 0;
    unzipState.inputBuffer = nullptr;
    unzipState.stageBuffer = nullptr;
    unzipState.window = nullptr;
    launchState.messageBuffer = nullptr;
    NativeReset();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(root_, ignored);
}

void EngineTest::UseImage(const std::string& archive, const std::string& prefix) {
    WriteHost("image.exe", prefix + archive);
    // The archive begins after the prefix bytes, so with the default "STUBBYTES" archiveStart is
    // 9.
    sfxConfig.archiveStart = static_cast<uint32_t>(prefix.size());
    // Closing first lets a test call UseImage twice without leaking the earlier handle.
    if (unzipState.archiveFile != HFILE_ERROR) _lclose(unzipState.archiveFile);
    unzipState.archiveFile = _lopen(unzipState.imagePath, OF_READ | OF_SHARE_DENY_WRITE);
    ASSERT_NE(unzipState.archiveFile, HFILE_ERROR);
}

int EngineTest::Run() { return RunExtraction(); }

std::string EngineTest::Host(const std::string& relative) const { return driveC_ + "/" + relative; }

std::string EngineTest::ReadHost(const std::string& relative) const {
    std::ifstream in(Host(relative), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

bool EngineTest::HostExists(const std::string& relative) const { return fs::exists(Host(relative)); }

void EngineTest::WriteHost(const std::string& relative, const std::string& content) const {
    fs::path path(Host(relative));
    fs::create_directories(path.parent_path());
    // Truncation lets shorter content fully replace a longer file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::set<std::string> EngineTest::ListSandbox() const {
    std::set<std::string> paths;
    for (const auto& item : fs::recursive_directory_iterator(root_)) {
        // Entries are relative to root_, for example "c/Out/a.txt", and include folders as well as
        // files.
        paths.insert(fs::relative(item.path(), root_).string());
    }
    return paths;
}

std::string EngineTest::LastBoxText() const {
    // Gives an empty string when no box has been shown.
    return NativeBoxes().empty() ? std::string() : NativeBoxes().back().text;
}

// The code goes inside angle brackets at the end; code 5 gives "... transfer error. <5>".
std::string EngineTest::ReadErrorText(int code) {
    return "Error reading C:\\image.exe.  Possible cause: bad disk or file transfer error. <" +
           std::to_string(code) + ">";
}
