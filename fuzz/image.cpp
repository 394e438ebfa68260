// The whole program on an image made from the input: configuration block
// fields, header text and archive all come from the fuzzer. The image runs in
// automatic mode into C:\dest, every message box is answered from the input,
// and after the run nothing outside the destination may have changed.
//
// Input: options (1 byte), failing write (1), flags (4), total size (4), end record offset (4),
// header text length (2), box answers (8), header text, archive.
#include "fuzz_world.h"

using namespace fuzzworld;

namespace {

enum ImageOptions {
    OPT_TRUE_CRC = 0x01,
    OPT_PROBE_TRUE_END_RECORD = 0x02,
    OPT_NO_HEADER_TEXT = 0x04,
    OPT_INCOMPLETE = 0x08,
    OPT_WRONG_ENTRY_POINT = 0x10,
    OPT_FILES_PRESENT = 0x20,  // files already in the destination
    OPT_FAIL_A_WRITE = 0x40,            // the disk fills up at some write
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    uint8_t options = in.Byte();
    uint8_t failingWrite = in.Byte();
    ImageFields fields;
    // A spanned set has its own target; here the image is one file.
    fields.flags = in.U32() & ~static_cast<uint32_t>(SFX_SPANNED);
    fields.totalSize = in.U32();
    fields.endRecordOffset = in.U32();
    size_t headerLength = in.U16() % 1400;
    BoxScript boxes;
    boxes.answers = in.Take(8);
    std::string headerText = in.Take(headerLength);
    std::string archive = in.Rest();
    fields.trueCrc = options & OPT_TRUE_CRC;
    fields.probeEndRecord = options & OPT_PROBE_TRUE_END_RECORD;
    fields.headerText = !(options & OPT_NO_HEADER_TEXT);
    fields.completeMark = (options & OPT_INCOMPLETE) ? 0 : 1;
    fields.wrongEntryPoint = options & OPT_WRONG_ENTRY_POINT;

    NativeReset();
    FreshSandbox();
    if (options & OPT_FILES_PRESENT) {
        Write("c/dest/a.txt", "present");
        Write("c/dest/readonly.txt", "present, read only");
        chmod((Root() + "/c/dest/readonly.txt").c_str(), 0444);
    }
    Write("d/SETUP.EXE", MakeImage(fields, headerText, archive));
    MapSandboxDrives();
    if (!NativeMapDrive('D', (Root() + "/d").c_str())) abort();
    SandboxListing before = Outside();
    if (!NativeLoadImage((Root() + "/d/SETUP.EXE").c_str(), "D:\\SETUP.EXE")) abort();
    NativeSetCommandLine("\"D:\\SETUP.EXE\" -AUTO C:\\dest");
    NativeSetBoxHandler([&boxes](const BoxRecord& box) { return boxes.Answer(box); });
    if (options & OPT_FAIL_A_WRITE) NativeFailCall(NATIVE_OP_WRITE, 1 + failingWrite, true);

    NativeRunProgram(ProgramEntry);

    CheckNothingOutsideChanged(before);
    NativeReset();
    return 0;
}
