// Spanned sets: disk numbers from volume labels, the disk prompts and their
// answers, the volume file's name, and walks that cross a volume end at every
// kind of boundary.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "support/image_builder.h"
#include "launch/abort_trap.h"
#include "launch/launch_state.h"
#include "launch/messages.h"
#include "launch/sfx_config.h"

namespace {

namespace fs = std::filesystem;
using zipw::Entry;

const uint16_t NO_LABEL = 65535;
const UINT DISK_QUESTION = MB_ICONQUESTION | MB_ABORTRETRYIGNORE;

std::string Text(size_t size, char first = 'a') {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(first + (i * 7 + i / 13) % 26);
    return text;
}

std::string WrongLabelText(int disk) {
    return "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number " +
           std::to_string(disk) + ".";
}

std::string InsertDiskText(int disk) {
    return "Please insert disk " + std::to_string(disk) + " in drive A:.";
}

// The disk a prompt asks for, or -1 when the box is no disk prompt.
int DiskAskedFor(const BoxRecord& box) {
    static const char* const leads[] = {"Insert disk number ", "Please insert disk "};
    for (const char* lead : leads) {
        size_t at = box.text.find(lead);
        if (at != std::string::npos) return std::atoi(box.text.c_str() + at + std::strlen(lead));
    }
    return -1;
}

// RequestVolume under an armed extraction trap, as the readers call it.
AbortTrap requestTrap;
uint16_t requestDisk;
bool requestExe;

int RequestTrapped(uint16_t disk, bool exeForm) {
    requestDisk = disk;
    requestExe = exeForm;
    TakeExtractionTrap(&requestTrap);
    if (!TRAP_RESUMED(requestTrap)) RequestVolume(requestDisk, requestExe);
    DisarmExtractionTrap();
    return requestTrap.code;
}

class VolumeTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        std::strcpy(unzipState.imagePath, "A:\\SETUP.EXE");
        unzipState.spanned = true;
        unzipState.volumesNamedExe = false;
    }

    std::string DiskFolder(int disk) const { return root_ + "/disk" + std::to_string(disk); }

    void MakeDisk(int disk, const std::map<std::string, std::string>& files) {
        for (const auto& [name, content] : files) {
            fs::path path(DiskFolder(disk) + "/" + name);
            fs::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        }
        fs::create_directories(DiskFolder(disk));
    }

    // Puts disk `disk` into A: with its set label, or with `label` when given.
    void Insert(int disk, const char* label = nullptr) {
        ASSERT_TRUE(NativeMapDrive('A', DiskFolder(disk).c_str()));
        char setLabel[32];
        std::snprintf(setLabel, sizeof setLabel, "PKBACK# %03d", disk);
        NativeSetVolumeLabel('A', label ? label : setLabel);
    }

    // Answers every disk prompt by inserting the disk it names.
    void SwapDisksOnRequest() {
        NativeSetBoxHandler([this](const BoxRecord& box) {
            int disk = DiskAskedFor(box);
            if (disk < 0) return 0;
            asked_.push_back(disk);
            Insert(disk);
            return box.Buttons() == MB_OKCANCEL ? IDOK : IDRETRY;
        });
    }

    std::string ReadOpenVolume() {
        char buffer[64] = {};
        int got = (int)_lread(unzipState.archiveFile, buffer, sizeof buffer - 1);
        return got > 0 ? std::string(buffer, got) : std::string();
    }

    // Writes the archive as a set named .ZIP cut at the given offsets, with
    // disk 1 in the drive.
    void SpreadOverDisks(const std::string& archive, std::vector<size_t> cuts) {
        cuts.insert(cuts.begin(), 0);
        cuts.push_back(archive.size());
        for (size_t disk = 1; disk < cuts.size(); ++disk) {
            MakeDisk((int)disk, {{"SETUP.ZIP", archive.substr(cuts[disk - 1], cuts[disk] - cuts[disk - 1])}});
        }
        Insert(1);
    }

    // A new sandbox and engine, for one case of a table.
    void Fresh() {
        TearDown();
        SetUp();
        asked_.clear();
    }

    std::vector<int> asked_;
};

char rightPassword[] = "pw";

TEST_F(VolumeTest, LabelsNameDisks) {
    struct Case {
        const char* label;
        uint16_t disk;
    };
    const Case cases[] = {
        {"PKBACK# 001", 1},
        {"PKBACK#.12", 12},
        {"PKBACK# 3A", 3},
        {"PKBACK# DISK 7", 7},       // the first digit after the separator
        {"PKBACK#X.2", 2},           // the separator need not follow the prefix at once
        {"PKBACK# 65534", 65534},
        {"PKBACK#001", NO_LABEL},    // no blank or period
        {"pkback# 001", NO_LABEL},   // the prefix is case-sensitive
        {"PKBACK ", NO_LABEL},
        {"PKBACK# ", NO_LABEL},      // a separator but no digit: no disk at all
        {"PKBACK#.X", NO_LABEL},
        {"", NO_LABEL},
    };
    MakeDisk(1, {});
    Insert(1);
    for (const Case& c : cases) {
        NativeSetVolumeLabel('A', c.label);
        EXPECT_EQ(ReadVolumeNumber("A:"), c.disk) << "label \"" << c.label << "\"";
    }
    NativeSetMediaPresent('A', false);
    EXPECT_EQ(ReadVolumeNumber("A:"), NO_LABEL) << "no disk in the drive";
    EXPECT_EQ(ReadVolumeNumber("B:"), NO_LABEL) << "a drive that does not exist";
    EXPECT_EQ(ReadVolumeNumber("\\:"), NO_LABEL) << "the drive text of a network path";
}

TEST_F(VolumeTest, TheRightDiskOpensItsVolumeWithoutAsking) {
    MakeDisk(2, {{"SETUP.ZIP", "volume two"}});
    Insert(2);
    WriteHost("image.exe", "image");  // an open archive file is closed first
    unzipState.archiveFile = _lopen("C:\\image.exe", OF_READ);
    ASSERT_EQ(NativeOpenFileCount(), 1);
    EXPECT_EQ(RequestTrapped(2, false), 0);
    EXPECT_TRUE(Boxes().empty()) << LastBoxText();
    EXPECT_EQ(unzipState.currentDisk, 2);
    EXPECT_EQ(ReadOpenVolume(), "volume two");
    EXPECT_EQ(NativeOpenFileCount(), 1);
}

TEST_F(VolumeTest, AWrongLabelAsksWithAbortRetryIgnore) {
    struct Case {
        const char* what;
        std::vector<int> answers;   // to the successive boxes
        bool rightDiskBeforeLast;   // insert disk 2 before the last answer
        int code;
        std::string opened;
        uint16_t currentDisk;
    };
    const Case cases[] = {
        {"Retry once the right disk is in", {IDRETRY}, true, 0, "volume two", 2},
        {"Retry with the wrong disk again, then Abort", {IDRETRY, IDABORT}, false, ABORT_FAILED, "", 1},
        {"Ignore takes the disk in the drive", {IDIGNORE}, false, 0, "a stranger's disk", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        MakeDisk(2, {{"SETUP.ZIP", "volume two"}});
        MakeDisk(9, {{"SETUP.ZIP", "a stranger's disk"}});
        Insert(9, "UNLABELLED");
        size_t answered = 0;
        NativeSetBoxHandler([&](const BoxRecord&) {
            ++answered;
            if (c.rightDiskBeforeLast && answered == c.answers.size()) Insert(2);
            return answered <= c.answers.size() ? c.answers[answered - 1] : IDABORT;
        });
        EXPECT_EQ(RequestTrapped(2, false), c.code);
        ASSERT_EQ(Boxes().size(), c.answers.size());
        for (const BoxRecord& box : Boxes()) {
            EXPECT_EQ(box.text, WrongLabelText(2));
            EXPECT_EQ(box.caption, "Morvek Self-Extractor");
            EXPECT_EQ(box.type, DISK_QUESTION);
        }
        EXPECT_EQ(unzipState.currentDisk, c.currentDisk);
        if (c.code == 0) {
            EXPECT_EQ(ReadOpenVolume(), c.opened);
        } else {
            EXPECT_EQ(unzipState.archiveFile, HFILE_ERROR);
        }
    }
}

TEST_F(VolumeTest, AnotherDiskOfTheSetIsNamedWithItsDrive) {
    MakeDisk(2, {{"SETUP.ZIP", "volume two"}});
    MakeDisk(3, {{"SETUP.ZIP", "volume three"}});
    Insert(3);
    NativeSetBoxHandler([this](const BoxRecord&) {
        Insert(2);  // the label is read again after OK
        return IDOK;
    });
    EXPECT_EQ(RequestTrapped(2, false), 0);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, InsertDiskText(2));
    EXPECT_EQ(Boxes()[0].type, (UINT)MB_OKCANCEL);  // no icon
    EXPECT_EQ(unzipState.currentDisk, 2);
    EXPECT_EQ(ReadOpenVolume(), "volume two");
}

TEST_F(VolumeTest, CancelAtAnInsertPromptEndsQuietly) {
    MakeDisk(1, {{"SETUP.ZIP", "volume one"}});
    Insert(1);
    struct Case {
        uint16_t disk;
        std::string text;
    };
    const Case cases[] = {
        {3, InsertDiskText(3)},
        {0, "Please insert last disk of set in drive A:."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disk);
        size_t before = Boxes().size();
        NativeQueueAnswer(IDCANCEL);
        EXPECT_EQ(RequestTrapped(c.disk, false), ABORT_FAILED);
        ASSERT_EQ(Boxes().size(), before + 1);  // nothing more after Cancel
        EXPECT_EQ(Boxes().back().text, c.text);
        EXPECT_EQ(unzipState.archiveFile, HFILE_ERROR);
        EXPECT_EQ(unzipState.currentDisk, 1);  // the disk that was in the drive
    }
}

TEST_F(VolumeTest, AMissingVolumeFileIsAHeaderFault) {
    MakeDisk(2, {{"OTHER.ZIP", "not ours"}});
    Insert(2);
    EXPECT_EQ(RequestTrapped(2, false), ABORT_FAILED);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_STREQ(Boxes()[0].text.c_str(), TEXT_HEADER_CORRUPT);
    EXPECT_EQ(Boxes()[0].Icon(), (UINT)MB_ICONERROR);
    EXPECT_EQ(unzipState.archiveFile, HFILE_ERROR);
}

TEST_F(VolumeTest, TheVolumeFileIsNamedAfterTheImage) {
    struct Case {
        const char* imagePath;
        bool exeForm;
        const char* volume;   // on the disk, relative to A:\ .
    };
    const Case cases[] = {
        {"A:\\SETUP.EXE", true, "SETUP.EXE"},
        {"A:\\SETUP.EXE", false, "SETUP.ZIP"},
        {"A:\\MY.SETUP.EXE", false, "MY.SETUP.ZIP"},
        {"A:\\DIR\\SETUP.EXE", false, "DIR/SETUP.ZIP"},
        {"A:\\SETUP.", false, "SETUP.ZIP"},
        {"A:\\SET.UP\\INSTALL", true, "SET.EXE"},   // cut at a folder's period
        {"A:\\INSTALL", false, "INSTALL.ZIP"},      // no period: the extension is appended
    };
    int disk = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.imagePath);
        MakeDisk(disk + 10, {{c.volume, c.volume}});
        ASSERT_TRUE(NativeMapDrive('A', DiskFolder(disk + 10).c_str()));
        NativeSetVolumeLabel('A', "PKBACK# 001");
        std::strcpy(unzipState.imagePath, c.imagePath);
        EXPECT_EQ(RequestTrapped(1, c.exeForm), 0);
        EXPECT_TRUE(Boxes().empty()) << LastBoxText();
        EXPECT_EQ(ReadOpenVolume(), c.volume);
        ++disk;
    }
}

TEST_F(VolumeTest, ANetworkImageHasNoLabelAndIgnoreOpensItsVolume) {
    MakeDisk(5, {{"SETUP.ZIP", "on the share"}});
    ASSERT_TRUE(NativeMapShare("SERVER", "SHARE", DiskFolder(5).c_str()));
    std::strcpy(unzipState.imagePath, "\\\\SERVER\\SHARE\\SETUP.EXE");
    NativeQueueAnswer(IDIGNORE);
    EXPECT_EQ(RequestTrapped(1, false), 0);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, WrongLabelText(1));
    EXPECT_EQ(ReadOpenVolume(), "on the share");
}

// The keys run on across a volume end: a fill cut short by it, and the fill
// repeated on the next disk, are deciphered where the last one stopped.
TEST_F(VolumeTest, EncryptedDataGoesOnAcrossAVolumeEnd) {
    Entry deflated{"sub/two.txt", Text(9000, 'k')};
    deflated.method = 8;
    deflated.password = rightPassword;
    Entry stored{"one.bin", Text(IO_UNIT + 5000)};
    stored.password = rightPassword;
    zipw::Archive archive = zipw::Build({deflated, stored});
    size_t header = 12;  // the encryption header stays on one volume
    ASSERT_GT(archive.dataEnds[0] - archive.dataOffsets[0], header + 100);
    struct Case {
        const char* what;
        std::vector<size_t> cuts;
    };
    const Case cases[] = {
        {"inside deflated data", {archive.dataOffsets[0] + header + 50}},
        {"inside stored data", {archive.dataOffsets[1] + header + 1000}},
        {"at the end of a fill", {archive.dataOffsets[1] + header + IO_UNIT}},
        {"right after the encryption header", {archive.dataOffsets[1] + header}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        unzipState.password = rightPassword;
        SpreadOverDisks(archive.bytes, c.cuts);
        SwapDisksOnRequest();
        EXPECT_EQ(Run(), 0) << LastBoxText();
        EXPECT_EQ(asked_, std::vector<int>{2});
        EXPECT_TRUE(ReadHost("Out/sub/two.txt") == deflated.data);
        EXPECT_TRUE(ReadHost("Out/one.bin") == stored.data);
        unzipState.password = nullptr;
    }
}

// An LZMA stream takes its next byte from the next disk wherever the volume
// ends: inside its header, inside the range decoder's first five bytes, in
// the middle of the stream, at the end of a fill, and under AES.
TEST_F(VolumeTest, LzmaDataGoesOnAcrossAVolumeEnd) {
    Entry plain{"big.bin", zipw::Noise(3 * IO_UNIT + 777, 8)};
    plain.method = 14;
    plain.lzma.dictSize = 1 << 16;
    Entry aes{"sub/aes.bin", zipw::Noise(IO_UNIT + 3000, 4)};
    aes.method = 14;
    aes.password = rightPassword;
    aes.aesStrength = 3;
    zipw::Archive archive = zipw::Build({plain, aes});
    size_t data = archive.dataOffsets[0];
    size_t aesData = archive.dataOffsets[1] + 16 + 2;   // after the salt and verifier
    ASSERT_GT(archive.dataEnds[0] - data, (size_t)IO_UNIT + 100);
    struct Case {
        const char* what;
        size_t cut;
    };
    const Case cases[] = {
        {"inside the LZMA header", data + 4},
        {"right after the LZMA header", data + 9},
        {"inside the range decoder's first bytes", data + 11},
        {"in the middle of the stream", data + 2000},
        {"at the end of a fill", data + IO_UNIT},
        {"inside an AES entry's stream", aesData + 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        unzipState.password = rightPassword;
        SpreadOverDisks(archive.bytes, {c.cut});
        SwapDisksOnRequest();
        EXPECT_EQ(Run(), 0) << LastBoxText();
        EXPECT_EQ(asked_, std::vector<int>{2});
        EXPECT_TRUE(ReadHost("Out/big.bin") == plain.data);
        EXPECT_TRUE(ReadHost("Out/sub/aes.bin") == aes.data);
        unzipState.password = nullptr;
    }
}

TEST_F(VolumeTest, ASetNamedExeIsReadFromTheArchiveStartOfDiskOne) {
    unzipState.volumesNamedExe = true;
    Entry file{"one.txt", Text(3000)};
    zipw::Options options;
    options.prefix = std::string("PK\7\10", 4);
    zipw::Archive archive = zipw::Build({file}, options);
    size_t cut = archive.dataOffsets[0] + 100;
    const std::string stub = "MZ stub and header text";
    sfxConfig.archiveStart = (uint32_t)stub.size();
    MakeDisk(1, {{"SETUP.EXE", stub + archive.bytes.substr(0, cut)}});
    MakeDisk(2, {{"SETUP.EXE", archive.bytes.substr(cut)}});
    Insert(1);
    SwapDisksOnRequest();
    EXPECT_EQ(Run(), 0) << LastBoxText();
    EXPECT_EQ(asked_, std::vector<int>{2});
    EXPECT_TRUE(ReadHost("Out/one.txt") == file.data) << "Out/one.txt";
}

TEST_F(VolumeTest, EveryExtractionStartsAgainWithDiskOne) {
    Entry file{"one.txt", Text(3000)};
    zipw::Archive archive = zipw::Build({file});
    SpreadOverDisks(archive.bytes, {archive.dataOffsets[0] + 10});
    SwapDisksOnRequest();
    unzipState.overwriteWithoutPrompt = true;
    ASSERT_EQ(Run(), 0) << LastBoxText();
    EXPECT_EQ(Run(), 0) << LastBoxText();  // disk 2 is still in the drive
    EXPECT_EQ(asked_, (std::vector<int>{2, 1, 2}));
    EXPECT_EQ(Boxes()[1].text, InsertDiskText(1));
}

// The encryption header is read from the open volume only; a volume that
// ends inside it is a read error, with no request for the next disk.
TEST_F(VolumeTest, AnEncryptionHeaderCutByAVolumeEndIsAReadError) {
    Entry file{"one.txt", Text(3000)};
    Entry secret{"two.txt", Text(500)};
    secret.password = rightPassword;
    zipw::Archive archive = zipw::Build({file, secret});
    unzipState.password = rightPassword;
    SpreadOverDisks(archive.bytes, {archive.dataOffsets[1] + 5});
    SwapDisksOnRequest();
    EXPECT_EQ(Run(), ABORT_FAILED);
    EXPECT_EQ(LastBoxText(), "Error reading A:\\SETUP.EXE.  Possible cause: bad disk or file transfer error. <14>");
    EXPECT_TRUE(asked_.empty());
    EXPECT_TRUE(ReadHost("Out/one.txt") == file.data);
    EXPECT_FALSE(HostExists("Out/two.txt"));
    unzipState.password = nullptr;
}

// The whole program over sets made by sfxbuild --span: the launch reads the
// header text from the .EXE form of disk 1, the extraction reads the set in
// its own form, and every later disk is asked for by its label.
class SpannedSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        NativeReset();
        drive_ = MakeScratchFolder();
    }
    void TearDown() override {
        NativeReset();
        fs::remove_all(drive_);
        if (!built_.folder.empty()) fs::remove_all(built_.folder);
    }

    std::string DiskFolder(int disk) const { return built_.folder + "/disk" + std::to_string(disk); }

    int DiskCount() const {
        int count = 0;
        while (fs::exists(DiskFolder(count + 1))) ++count;
        return count;
    }

    // The label the builder wrote for the disk, as a drive reports it.
    std::string Label(int disk) const {
        std::string label = ReadFileBytes(DiskFolder(disk) + "/.windows-label");
        while (!label.empty() && (label.back() == '\n' || label.back() == ' ')) label.pop_back();
        return label;
    }

    void Insert(char letter, int disk) {
        ASSERT_TRUE(NativeMapDrive(letter, DiskFolder(disk).c_str()));
        NativeSetVolumeLabel(letter, Label(disk).c_str());
    }

    // Builds a set of three stored files, each as large as a disk, so that it
    // needs at least three disks.
    void BuildSet(const std::vector<std::string>& options) {
        size_t span = ReadFileBytes(StubImagePath()).size() + 1024 + 6000;
        std::vector<Entry> entries;
        for (int i = 0; i < 3; ++i) {
            std::string data(span, '\0');
            uint32_t x = 7u + i;
            for (char& c : data) c = (char)((x = x * 1103515245u + 12345u) >> 24);
            entries.push_back(Entry{"file" + std::to_string(i) + ".bin", data});
        }
        files_ = entries;
        std::vector<std::string> all = {"--span", std::to_string(span), "--auto"};
        all.insert(all.end(), options.begin(), options.end());
        built_ = BuildImage(zipw::Build(entries).bytes, all);
        ASSERT_EQ(built_.exitCode, 0) << built_.messages;
    }

    void Start(const char* imagePath) {
        NativeReset();
        ASSERT_TRUE(NativeMapDrive('D', drive_.c_str()));
        ASSERT_TRUE(NativeLoadImage(built_.imagePath.c_str(), imagePath));
        NativeSetCommandLine((std::string("\"") + imagePath + "\" -AUTO D:\\Out").c_str());
    }

    void ExpectExtracted() {
        for (const Entry& file : files_) {
            EXPECT_TRUE(ReadFileBytes(drive_ + "/Out/" + file.name) == file.data) << file.name;
        }
    }

    BuiltImage built_;
    std::vector<Entry> files_;
    std::string drive_;
};

TEST_F(SpannedSetTest, AFloppySetIsExtractedDiskByDisk) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
    };
    const Case cases[] = {{"volumes named .ZIP", {}}, {"volumes named .EXE", {"--volumes-exe"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuildSet(c.options);
        int disks = DiskCount();
        ASSERT_GE(disks, 3);
        Start("A:\\SETUP.EXE");
        Insert('A', 1);
        std::vector<int> asked;
        NativeSetBoxHandler([&](const BoxRecord& box) {
            int disk = DiskAskedFor(box);
            if (disk < 1) return 0;
            asked.push_back(disk);
            Insert('A', disk);
            return IDOK;
        });
        EXPECT_EQ(NativeRunProgram(), 0);
        std::vector<int> expected;
        for (int disk = 2; disk <= disks; ++disk) expected.push_back(disk);
        EXPECT_EQ(asked, expected);
        EXPECT_EQ(NativeBoxes().size(), expected.size());
        ExpectExtracted();
        fs::remove_all(built_.folder);
        fs::remove_all(drive_ + "/Out");
    }
}

// The header text lies in the image, so the launch reads it from the .EXE
// form of disk 1 whatever the set's own form: "-info" shows the builder's text.
TEST_F(SpannedSetTest, InfoComesFromTheImageOnDisk1InEitherForm) {
    const std::vector<std::string> forms[] = {{}, {"--volumes-exe"}};
    for (const std::vector<std::string>& form : forms) {
        SCOPED_TRACE(form.empty() ? "volumes named .ZIP" : "volumes named .EXE");
        std::vector<std::string> options = form;
        options.insert(options.end(), {"--info", "made for disks"});
        BuildSet(options);
        Start("A:\\SETUP.EXE");
        NativeSetCommandLine("\"A:\\SETUP.EXE\" -info");
        Insert('A', 1);
        EXPECT_EQ(NativeRunProgram(), 0);
        ASSERT_EQ(NativeBoxes().size(), 1u);
        EXPECT_EQ(NativeBoxes()[0].text, "made for disks");
        EXPECT_FALSE(fs::exists(drive_ + "/Out"));
        fs::remove_all(built_.folder);
    }
}

// An image started from a drive without a set label still asks for disk 1;
// Ignore goes on with the files beside the image.
TEST_F(SpannedSetTest, IgnoreOnAnUnlabelledDriveUsesTheImagesOwnFolder) {
    BuildSet({});
    ASSERT_GE(DiskCount(), 3);
    Start("C:\\SETUP.EXE");
    ASSERT_TRUE(NativeMapDrive('C', DiskFolder(1).c_str()));
    NativeSetVolumeLabel('C', "SYSTEM");
    // The launch asks twice, before the header text and as it reads it; the
    // extraction asks once more before it reads disk 1 in the set's form.
    for (int i = 0; i < 3; ++i) NativeQueueAnswer(IDIGNORE);
    NativeQueueAnswer(IDABORT);  // disk 2 is not there either
    EXPECT_EQ(NativeRunProgram(), EXIT_CANCELLED);  // the user gave up
    ASSERT_EQ(NativeBoxes().size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(NativeBoxes()[i].text, WrongLabelText(1));
    EXPECT_EQ(NativeBoxes()[0].owner, nullptr);  // no dialog yet at launch
    EXPECT_EQ(NativeBoxes()[1].owner, nullptr);
    EXPECT_NE(NativeBoxes()[2].owner, nullptr);  // the main dialog owns it
    EXPECT_EQ(NativeBoxes()[3].text, WrongLabelText(2));
    EXPECT_EQ(NativeUnscriptedBoxes(), 0);
    EXPECT_TRUE(fs::exists(drive_ + "/Out/file0.bin"));  // what came before the abort stays
}

}  // namespace
