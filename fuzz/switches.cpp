// The launch's readers of text it does not control: the command line split
// into program name and tail, the "-info" test and the switches, then the
// header text read from an image. Every result must stay within its buffer,
// terminated, and ReadHeaderText either fills the fields or reports the
// header corrupt and ends the run.
//
// Input: placement (1 byte: where the header text lies, custom title bit),
// command line length (2), command line, header text.
#include "fuzz_world.h"
#include "launch/memory_block.h"

using namespace fuzzworld;

namespace {

void CheckTerminated(const char* buffer, size_t capacity) {
    if (buffer && !memchr(buffer, 0, capacity)) {
        fprintf(stderr, "a text field lost its terminator\n");
        abort();
    }
}

void FuzzCommandLine(const std::string& line) {
    std::vector<char> commandLine(line.begin(), line.end());
    commandLine.push_back('\0');
    char* begin = commandLine.data();
    char* tail = FindCommandTail(begin);
    if (tail < begin || tail > begin + line.size()) abort();
    HasInfoSwitch(tail);
    ParseSwitches(tail);
    CheckTerminated(unzipState.destFolder, PATH_BUFFER_SIZE);
}

// The header text at an offset of the image chosen by `placement`: where the
// builder puts it, past the end of the file, or with the span's ends swapped.
void FuzzHeaderText(uint8_t placement, const std::string& text) {
    std::string prefix = "MZ-IMAGE";
    Write("c/image.exe", prefix + text);
    sfxConfig.headerTextOffset = static_cast<uint32_t>(prefix.size());
    sfxConfig.archiveStart = static_cast<uint32_t>(prefix.size() + text.size());
    switch (placement % 4) {
    case 1: sfxConfig.archiveStart += 64; break;                   // the file ends first
    case 2: sfxConfig.archiveStart = sfxConfig.headerTextOffset - 1; break;
    case 3: sfxConfig.headerTextOffset = 0; break;                 // none
    default: break;
    }
    sfxConfig.flags = (placement & 0x10) ? SFX_CUSTOM_TITLE : 0;
    // Exactly as large as the launch makes them, so a write past the end is seen.
    std::vector<char> title(CUSTOM_TITLE_SIZE), info(CREATION_INFO_SIZE);
    launchState.customTitle = title.data();
    launchState.creationInfo = info.data();
    std::strcpy(unzipState.imagePath, "C:\\image.exe");
    unzipState.archiveFile = _lopen(unzipState.imagePath, OF_READ | OF_SHARE_DENY_WRITE);
    UINT exitCode = 0;
    NativeCatchExit([] { ReadHeaderText(); }, &exitCode);
    CheckTerminated(unzipState.destFolder, PATH_BUFFER_SIZE);
    CheckTerminated(launchState.customTitle, CUSTOM_TITLE_SIZE);
    CheckTerminated(launchState.creationInfo, CREATION_INFO_SIZE);
    CheckTerminated(launchState.startupMessage, STARTUP_MESSAGE_SIZE);
    launchState.customTitle = nullptr;
    launchState.creationInfo = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool sandboxReady = false;
    if (!sandboxReady) {
        FreshSandbox();
        sandboxReady = true;
    }
    Input in{data, size};
    uint8_t placement = in.Byte();
    size_t lineLength = in.U16() % 1024;
    std::string line = in.Take(lineLength);
    std::string text = in.Rest();

    NativeReset();
    MapSandboxDrives();
    EngineBuffers buffers;
    PrepareEngine(&buffers);
    unzipState.destFolder[0] = '\0';
    FuzzCommandLine(line);
    FuzzHeaderText(placement, text);
    EndEngineRun();
    return 0;
}
