// The walk over a set of volumes: a record or a fill that meets the end of a
// volume goes on from the start of the next disk, wherever the cut falls.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "launch/messages.h"

namespace {

using zipw::Archive;
using zipw::Entry;

class SpannedWalkTest : public EngineTest {
protected:
    // The image runs from drive A: as a spanned set starting on disk 1. Every box goes to
    // AnswerDiskPrompt, which swaps disks when asked.
    void SetUp() override {
        EngineTest::SetUp();
        std::strcpy(unzipState.imagePath, "A:\\SETUP.EXE");
        unzipState.spanned = true;
        unzipState.volumesNamedExe = false;
        unzipState.currentDisk = 1;
        prompts_ = 0;
        NativeSetBoxHandler([this](const BoxRecord& box) { return AnswerDiskPrompt(box); });
    }

    // Writes the volumes as disk folders, each with its SETUP.ZIP, and puts
    // disk 1 into drive A:.
    void UseVolumes(const std::vector<std::string>& volumes) {
        // Volume i goes into folder disk(i+1), so volumes are numbered from 1 as the prompts ask
        // for them.
        for (size_t i = 0; i < volumes.size(); ++i) {
            WriteHost("disk" + std::to_string(i + 1) + "/SETUP.ZIP", volumes[i]);
        }
        InsertDisk(1);
    }

    // Cuts the archive at the given offsets.
    static std::vector<std::string> Cut(const std::string& bytes, std::vector<size_t> cuts) {
        // The offsets must be ascending and no larger than the size. The total size is appended so
        // the last volume runs to the end. For a 100-byte archive, cuts {30, 70} give [0,30),
        // [30,70) and [70,100). No cuts give one volume.
        std::vector<std::string> volumes;
        size_t from = 0;
        cuts.push_back(bytes.size());
        for (size_t cut : cuts) {
            volumes.push_back(bytes.substr(from, cut - from));
            from = cut;
        }
        return volumes;
    }

    void InsertDisk(int disk) {
        // Maps drive A: to the disk's folder and labels it with the disk number, so disk 2 gets
        // PKBACK# 002.
        ASSERT_TRUE(NativeMapDrive('A', Host("disk" + std::to_string(disk)).c_str()));
        NativeSetVolumeLabel('A', ("PKBACK# 00" + std::to_string(disk)).c_str());
    }

    // Boxes other than the disk prompt return 0 and are not counted. A prompt maps the requested
    // disk and answers OK.
    int AnswerDiskPrompt(const BoxRecord& box) {
        int disk = 0;
        if (std::sscanf(box.text.c_str(), "Please insert disk %d in drive A:.", &disk) != 1) return 0;
        ++prompts_;
        InsertDisk(disk);
        return IDOK;
    }

    int prompts_ = 0;
};

struct SetOfThree {
    // one.bin holds IO_UNIT + 5000 bytes, so its data takes more than one fill. The byte pattern i
    // * 7 + i / 251 keeps any cut from landing in uniform data.
    Entry one{"one.bin", std::string(IO_UNIT + 5000, '1')};
    Entry two{"two.txt", std::string(20000, '2')};
    Entry three{"three.txt", "three"};
    Archive archive;
    SetOfThree() {
        for (size_t i = 0; i < one.data.size(); ++i) one.data[i] = static_cast<char>(i * 7 + i / 251);
        for (size_t i = 0; i < two.data.size(); ++i) two.data[i] = "spanned volumes "[i % 16];
        two.method = 8;
        zipw::Options options;
        // These bytes are placed ahead of the first local header, so the walk must begin past
        // them.
        options.prefix = std::string("PK\7\10", 4) + "JUNKJUNK";
        archive = zipw::Build({one, two, three}, options);
    }
};

TEST_F(SpannedWalkTest, EveryCutIsCrossedWhereverItFalls) {
    SetOfThree set;
    const Archive& a = set.archive;
    struct Case {
        const char* what;
        std::vector<size_t> cuts;
    } cases[] = {
        {"no cut", {}},
        {"before a local header", {a.localOffsets[1]}},
        {"inside stored data", {a.dataOffsets[0] + 3000}},
        {"at a fill boundary", {a.dataOffsets[0] + IO_UNIT}},
        {"at the end of an entry's data", {a.dataEnds[0]}},
        {"inside deflated data", {a.dataOffsets[1] + 5}},
        {"before the central directory", {a.centralOffset}},
        {"three cuts", {a.dataOffsets[0] + 100, a.localOffsets[2], a.dataOffsets[2] + 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        UseVolumes(Cut(a.bytes, c.cuts));
        EXPECT_EQ(Run(), 0) << LastBoxText();
        EXPECT_EQ(ReadHost("Out/one.bin"), set.one.data);
        EXPECT_EQ(ReadHost("Out/two.txt"), set.two.data);
        EXPECT_EQ(ReadHost("Out/three.txt"), "three");
        // Each cut costs exactly one prompt, and the only boxes are prompts. After n cuts the run
        // ends on disk n + 1.
        EXPECT_EQ(prompts_, static_cast<int>(c.cuts.size()));
        EXPECT_EQ(static_cast<int>(Boxes().size()), prompts_);
        EXPECT_EQ(unzipState.currentDisk, c.cuts.size() + 1);
    }
}

// AES entries beside a traditional and a plain one: a cut inside the salt,
// the verifier, a cipher block or the authentication code is crossed too.
TEST_F(SpannedWalkTest, AesEntriesAreCrossedWhereverTheCutFalls) {
    Entry plain{"plain.txt", std::string(3000, 'p')};
    Entry traditional{"traditional.txt", std::string(4000, 't')};
    traditional.password = "secret";
    Entry stored{"stored.bin", zipw::Noise(5001, 4)};
    stored.password = "secret";
    stored.aesStrength = 3;
    Entry deflated{"deflated.txt", std::string(20000, 'd')};
    for (size_t i = 0; i < deflated.data.size(); ++i) deflated.data[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    deflated.method = 8;
    deflated.password = "secret";
    deflated.aesStrength = 1;
    Archive a = zipw::Build({plain, traditional, stored, deflated});
    // For the AES-256 entry, the first 16 data bytes are the salt and the next 2 are the verifier,
    // so ciphertext starts at data + 18. The last 10 bytes are the authentication code, so
    // dataEnds - 4 falls inside it.
    size_t data = a.dataOffsets[2];
    struct Case {
        const char* what;
        std::vector<size_t> cuts;
    } cases[] = {
        {"no cut", {}},
        {"inside the salt", {data + 5}},
        {"inside the verifier", {data + 17}},
        {"inside a cipher block", {data + 18 + 1000 + 7}},
        {"inside the authentication code", {a.dataEnds[2] - 4}},
        {"two cuts in deflated data", {a.dataOffsets[3] + 100, a.dataOffsets[3] + 133}},
    };
    std::string password = "secret";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // The password stays set only while the run needs it.
        unzipState.password = &password[0];
        UseVolumes(Cut(a.bytes, c.cuts));
        EXPECT_EQ(Run(), 0) << LastBoxText();
        unzipState.password = nullptr;
        for (const Entry* e : {&plain, &traditional, &stored, &deflated}) {
            EXPECT_TRUE(ReadHost("Out/" + e->name) == e->data) << e->name;
        }
        EXPECT_EQ(prompts_, static_cast<int>(c.cuts.size()));
    }
}

// The walk of a set ends at its first central header: the rest of the
// directory lies on disks nobody should be asked for.
TEST_F(SpannedWalkTest, TheWalkEndsAtTheFirstCentralHeader) {
    SetOfThree set;
    // Keeping 4 bytes of the first central header and replacing the rest with text shows the walk
    // stops at that signature. It neither reads past it nor asks for another disk.
    std::string bytes = set.archive.bytes.substr(0, set.archive.centralOffset + 4) + "not a header";
    UseVolumes({bytes});
    EXPECT_EQ(Run(), 0) << LastBoxText();
    EXPECT_EQ(unzipState.filesUnzipped, 3);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(SpannedWalkTest, ANextVolumeThatEndsTooIsAReadError) {
    SetOfThree set;
    const Archive& a = set.archive;
    struct Case {
        const char* what;
        size_t cut;
        std::string secondVolume;
        int code;
    } cases[] = {
        {"signature", a.localOffsets[1], "PK", READ_ERROR_SIGNATURE_SPANNED},
        {"local header", a.localOffsets[1] + 4, std::string(10, '\0'), READ_ERROR_LOCAL_HEADER_SPANNED},
        {"data fill", a.dataOffsets[0] + IO_UNIT, "", READ_ERROR_FILL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // The first volume stops at the cut and the second holds too little to finish the
        // signature, the local header or the fill. Each fails with its own code after one prompt.
        UseVolumes({a.bytes.substr(0, c.cut), c.secondVolume});
        EXPECT_EQ(Run(), ABORT_FAILED);
        EXPECT_EQ(prompts_, 1);
        EXPECT_EQ(LastBoxText(), "Error reading A:\\SETUP.EXE.  Possible cause: bad disk or file transfer error. <" +
                                     std::to_string(c.code) + ">");
        // No output file may be left open after the read error.
        EXPECT_EQ(unzipState.outputFile, 0);
    }
}

TEST_F(SpannedWalkTest, GivingUpAtTheDiskPromptEndsTheRunQuietly) {
    SetOfThree set;
    UseVolumes(Cut(set.archive.bytes, {set.archive.localOffsets[1]}));
    // Cancelling the prompt ends the run with failure. one.bin, which lies before the cut, is
    // complete, and two.txt is never created.
    NativeSetBoxHandler([](const BoxRecord&) { return IDCANCEL; });
    EXPECT_EQ(Run(), ABORT_FAILED);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Please insert disk 2 in drive A:.");
    EXPECT_EQ(ReadHost("Out/one.bin"), set.one.data);
    EXPECT_FALSE(HostExists("Out/two.txt"));
}

}  // namespace
