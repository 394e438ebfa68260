// The extraction over a spanned set: the archive from the input is cut into
// volumes at offsets from the input, each disk gets a label from the input,
// and the disk prompts are answered by swapping disks (or by buttons chosen
// from the input), the labels changing from inside the box as a user would
// change floppies. Nothing outside the destination may change.
//
// Input: options (1 byte), then per disk (up to four): label length (1) and
// label; cut offsets (2 each, one fewer than the disks), box answers (6),
// archive.
#include <cstdio>

#include "fuzz_world.h"

using namespace fuzzworld;

namespace {

enum SpannedOptions {
    OPT_NAMED_EXE = 0x01,
    OPT_DISKS = 0x06,          // two bits: 1 to 4 disks
    OPT_WRONG_DISK_FIRST = 0x08,  // the last disk is in the drive at the start
    OPT_RELABEL_ON_RETRY = 0x10,  // Retry finds the requested disk's label
};

struct SpannedSet {
    int disks = 1;
    std::vector<std::string> labels;
    BoxScript boxes;
    bool relabelOnRetry = false;
    int requested = 1;

    void Insert(int disk) {
        if (disk < 1 || disk > disks) return;
        if (!NativeMapDrive('A', (Root() + "/disk" + std::to_string(disk)).c_str())) abort();
        NativeSetVolumeLabel('A', labels[disk - 1].c_str());
    }

    int Answer(const BoxRecord& box) {
        int disk = 0;
        if (std::sscanf(box.text.c_str(), "Please insert disk %d", &disk) == 1) {
            requested = disk;
            if (boxes.seen < boxes.limit) Insert(disk);
        } else if (box.text.find("last disk") != std::string::npos) {
            requested = disks;
            if (boxes.seen < boxes.limit) Insert(disks);
        }
        int answer = boxes.Answer(box);
        if (answer == IDRETRY && relabelOnRetry) {
            char label[16];
            std::snprintf(label, sizeof label, "PKBACK# %03d", requested);
            NativeSetVolumeLabel('A', label);
        }
        return answer;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    uint8_t options = in.Byte();
    SpannedSet set;
    set.disks = 1 + ((options & OPT_DISKS) >> 1);
    set.relabelOnRetry = options & OPT_RELABEL_ON_RETRY;
    for (int i = 0; i < set.disks; ++i) {
        std::string label = in.Take(in.Byte() % 40);
        set.labels.push_back(label.substr(0, label.find('\0')));
    }
    std::vector<size_t> cuts;
    for (int i = 1; i < set.disks; ++i) cuts.push_back(in.U16());
    set.boxes.answers = in.Take(6);
    std::string archive = in.Rest();

    NativeReset();
    FreshSandbox();
    bool namedExe = options & OPT_NAMED_EXE;
    const std::string prefix = "STUB";
    size_t from = 0;
    for (int disk = 1; disk <= set.disks; ++disk) {
        size_t to = disk < set.disks ? cuts[disk - 1] : archive.size();
        if (to < from) to = from;
        if (to > archive.size()) to = archive.size();
        std::string volume = archive.substr(from, to - from);
        from = to;
        std::string folder = "disk" + std::to_string(disk);
        // Disk 1 of a .ZIP set also holds the image the launch read.
        if (disk == 1) Write(folder + "/SETUP.EXE", namedExe ? prefix + volume : prefix);
        if (namedExe && disk > 1) Write(folder + "/SETUP.EXE", volume);
        if (!namedExe) Write(folder + "/SETUP.ZIP", volume);
    }
    MapSandboxDrives();
    NativeSetDriveType('A', DRIVE_REMOVABLE);
    set.Insert((options & OPT_WRONG_DISK_FIRST) ? set.disks : 1);
    SandboxListing before = Outside();

    EngineBuffers buffers;
    PrepareEngine(&buffers);
    std::strcpy(unzipState.imagePath, "A:\\SETUP.EXE");
    sfxConfig.archiveStart = static_cast<uint32_t>(prefix.size());
    sfxConfig.flags = SFX_SPANNED | (namedExe ? SFX_VOLUMES_NAMED_EXE : 0);
    unzipState.spanned = true;
    unzipState.volumesNamedExe = namedExe;
    unzipState.currentDisk = 1;
    unzipState.overwriteWithoutPrompt = true;
    NativeSetBoxHandler([&set](const BoxRecord& box) { return set.Answer(box); });

    RunExtraction();

    EndEngineRun();
    CheckNothingOutsideChanged(before);
    return 0;
}
