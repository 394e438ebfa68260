// The encrypted path of the extraction: the archive comes from the input with
// the encryption bit forced on in every local header, and a password from
// the input is set, so every entry goes through the encryption header check
// and, when that passes, deciphering, decoding and the CRC. Nothing outside
// the destination may change.
//
// Input: options (1 byte), password length (1), box answers (4), password,
// archive.
#include "fuzz_world.h"

using namespace fuzzworld;

namespace {

enum EncryptedOptions {
    OPT_OVERWRITE = 0x01,
    OPT_FILES_PRESENT = 0x02,
    OPT_KEEP_FLAGS = 0x04,  // leave the headers' flags as they are
};

// Sets bit 0 of the flags of everything that looks like a local header.
void ForceEncryptionBit(std::string* archive) {
    for (size_t at = archive->find("PK\3\4"); at != std::string::npos && at + 7 < archive->size();
         at = archive->find("PK\3\4", at + 4)) {
        (*archive)[at + 6] = static_cast<char>((*archive)[at + 6] | 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    uint8_t options = in.Byte();
    size_t passwordLength = in.Byte() % 80;
    BoxScript boxes;
    boxes.answers = in.Take(4);
    static char password[96];
    std::string typed = in.Take(passwordLength);
    std::memset(password, 0, sizeof password);
    std::memcpy(password, typed.data(), typed.size());
    std::string archive = in.Rest();
    if (!(options & OPT_KEEP_FLAGS)) ForceEncryptionBit(&archive);

    NativeReset();
    FreshSandbox();
    if (options & OPT_FILES_PRESENT) Write("c/dest/a.txt", "present");
    MapSandboxDrives();
    Write("c/image.exe", "STUB" + archive);
    SandboxListing before = Outside();
    EngineBuffers buffers;
    PrepareEngine(&buffers);
    std::strcpy(unzipState.imagePath, "C:\\image.exe");
    sfxConfig.archiveStart = 4;
    unzipState.archiveFile = _lopen(unzipState.imagePath, OF_READ | OF_SHARE_DENY_WRITE);
    unzipState.password = password;
    unzipState.overwriteWithoutPrompt = options & OPT_OVERWRITE;
    NativeSetBoxHandler([&boxes](const BoxRecord& box) { return boxes.Answer(box); });

    RunExtraction();

    EndEngineRun();
    CheckNothingOutsideChanged(before);
    return 0;
}
