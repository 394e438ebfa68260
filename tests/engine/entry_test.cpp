// One entry at a time: where it goes, the folders on the way, the overwrite
// question, the failures that end the run, and the times the file gets.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/entry_extract.h"
#include "engine/decoders/inflate_internal.h"
#include "launch/messages.h"

namespace {

using zipw::Entry;

class EntryTest : public EngineTest {
protected:
    // TearDown deletes the whole sandbox, and SetUp makes a new one under a new name, so root_ and
    // driveC_ change with each Reset.
    void Reset() {
        TearDown();
        SetUp();
    }
    // The path is relative to the sandbox root, not to C:, for example "c/Out/withdata".
    bool IsFolder(const std::string& rootRelative) const {
        return std::filesystem::is_directory(root_ + "/" + rootRelative);
    }
};

TEST_F(EntryTest, OutputPathsAndTheFoldersOnTheWay) {
    // Backslash and slash both separate names, and doubled or leading separators add no level. A
    // UNC destination resolves through the share mapped at root_/share, and an empty destination
    // uses the current directory C:\Work. A name ending in a separator yields a folder and no
    // counted file.
    struct Case {
        const char* dest;
        std::string name;
        const char* expected;  // relative to the sandbox root; a folder when it ends in '/'
    } cases[] = {
        {"C:\\Out", "docs/readme.txt", "c/Out/docs/readme.txt"},
        {"C:\\Out\\", "/readme.txt", "c/Out/readme.txt"},
        {"C:/Out/", "a\\b.txt", "c/Out/a/b.txt"},
        {"C:\\Out", "a//b.txt", "c/Out/a/b.txt"},
        {"C:\\Out\\deep\\er", "x.txt", "c/Out/deep/er/x.txt"},
        {"\\\\server\\share\\Out", "a/b.txt", "share/Out/a/b.txt"},
        {"C:\\Out", "a/b/", "c/Out/a/b/"},
        {"C:\\Out", "/lead/", "c/Out/lead/"},
        {"", "x/y.txt", "c/Work/x/y.txt"},
        {"C:\\", "top.txt", "c/top.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dest) + " + " + c.name);
        Reset();
        // These folders and the share mapping must be made after Reset, because Reset deletes the
        // sandbox they live in.
        std::filesystem::create_directories(root_ + "/share");
        std::filesystem::create_directories(driveC_ + "/Work");
        ASSERT_TRUE(NativeMapShare("server", "share", (root_ + "/share").c_str()));
        NativeSetCurrentDirectory("C:\\Work");
        std::strcpy(unzipState.destFolder, c.dest);
        UseArchive(zipw::Build({{c.name, "content"}}));
        EXPECT_EQ(Run(), 0) << LastBoxText();
        std::string expected = c.expected;
        // A trailing '/' in the expected path marks the folder-only cases.
        if (expected.back() == '/') {
            EXPECT_TRUE(IsFolder(expected));
            EXPECT_EQ(unzipState.filesUnzipped, 0);
        } else {
            std::ifstream in(root_ + "/" + expected, std::ios::binary);
            std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(content, "content");
            EXPECT_EQ(unzipState.filesUnzipped, 1);
        }
    }
}

TEST_F(EntryTest, OverwriteQuestion) {
    // Yes replaces a.txt and No keeps it; in both cases the run goes on to b.txt. Cancel ends the
    // run with ABORT_CANCELLED before b.txt. With overwriteWithoutPrompt set, a.txt is replaced
    // and no box appears.
    struct Case {
        bool withoutPrompt;
        int answer;         // 0: no question expected
        int code;
        const char* aAfter;
        bool bExtracted;
    } cases[] = {
        {false, IDYES, 0, "new a", true},
        {false, IDNO, 0, "old a", true},
        {false, IDCANCEL, ABORT_CANCELLED, "old a", false},
        {true, 0, 0, "new a", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Reset();
        WriteHost("Out/a.txt", "old a, and longer than the new one");
        unzipState.overwriteWithoutPrompt = c.withoutPrompt;
        // The queued answer is given to the next box the engine shows.
        if (c.answer) NativeQueueAnswer(c.answer);
        UseArchive(zipw::Build({{"a.txt", "new a"}, {"b.txt", "b"}}));
        EXPECT_EQ(Run(), c.code);
        // Only the first five characters are compared, because the old file keeps its full longer
        // text in the No and Cancel cases.
        EXPECT_EQ(ReadHost("Out/a.txt").substr(0, 5), c.aAfter);
        EXPECT_EQ(HostExists("Out/b.txt"), c.bExtracted);
        if (c.answer == 0) {
            EXPECT_TRUE(Boxes().empty());
            EXPECT_EQ(ReadHost("Out/a.txt"), "new a");
            continue;
        }
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].text, "File C:\\Out\\a.txt already exists.  Overwrite file?");
        EXPECT_EQ(Boxes()[0].caption, "Morvek Self-Extractor");
        EXPECT_EQ(Boxes()[0].Buttons(), static_cast<UINT>(MB_YESNOCANCEL));
        EXPECT_EQ(Boxes()[0].Icon(), 0u);
    }
}

// What stands in an entry's way: the question comes for anything that has
// its name, and a file or folder that cannot be replaced is named by message
// 28 after a Yes (or without a question), staying as it was.
TEST_F(EntryTest, WhatStandsInTheWayOfAFile) {
    // A read-only file or a non-empty folder with the entry's name cannot be replaced. After a
    // Yes, or with no question asked, the run fails; after a No, the entry is skipped and b.txt is
    // still written.
    struct Case {
        const char* what;
        bool folder, readOnly, withoutPrompt;
        int answer;  // 0: no question expected
        int code;
    } cases[] = {
        {"read-only file, Yes", false, true, false, IDYES, ABORT_FAILED},
        {"read-only file, No", false, true, false, IDNO, 0},
        {"read-only file, no question", false, true, true, 0, ABORT_FAILED},
        {"folder, Yes", true, false, false, IDYES, ABORT_FAILED},
        {"folder, No", true, false, false, IDNO, 0},
        {"folder, no question", true, false, true, 0, ABORT_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        if (c.folder) {
            // The folder gets a subfolder, so it is not empty.
            std::filesystem::create_directories(Host("Out/a.txt/inside"));
        } else {
            WriteHost("Out/a.txt", "mine");
            // Mode 0444 leaves the file readable but writable by no one.
            chmod(Host("Out/a.txt").c_str(), 0444);
        }
        unzipState.overwriteWithoutPrompt = c.withoutPrompt;
        if (c.answer) NativeQueueAnswer(c.answer);
        UseArchive(zipw::Build({{"a.txt", "new a"}, {"b.txt", "b"}}));
        EXPECT_EQ(Run(), c.code);
        std::vector<std::string> texts;
        for (const BoxRecord& box : Boxes()) texts.push_back(box.text);
        std::vector<std::string> expected;
        if (c.answer) expected.push_back("File C:\\Out\\a.txt already exists.  Overwrite file?");
        if (c.code) expected.push_back("Can't create output file: C:\\Out\\a.txt");
        EXPECT_EQ(texts, expected);
        if (c.folder) {
            EXPECT_TRUE(IsFolder("c/Out/a.txt/inside"));
        } else {
            EXPECT_EQ(ReadHost("Out/a.txt"), "mine");
        }
        EXPECT_EQ(HostExists("Out/b.txt"), c.code == 0);
        // One open handle is expected, matching the archive UseImage opened, so the failed
        // creation leaves no output handle.
        EXPECT_EQ(NativeOpenFileCount(), 1);
    }
}

// Files are made new where nothing has their name and replaced where the
// user said Yes, in ANSI and UTF-8 names: either way each gets its bytes, is
// writable (not read-only) and has the entry's time as all three times.
TEST_F(EntryTest, WrittenFilesHaveTheirTimesAndAttributes) {
    Entry plain{"d/new.txt", "new file"};
    Entry replaced{"d/old.txt", "replacing"};
    Entry wide{"d/\xc3\xa9t\xc3\xa9.txt", "utf-8 name"};
    // Bit 11 (0x0800) of the ZIP general-purpose flags marks the entry name as UTF-8.
    wide.flags = 0x0800;
    for (Entry* e : {&plain, &replaced, &wide}) {
        e->modTime = zipw::DosTime(9, 30, 12);
        e->modDate = zipw::DosDate(2019, 11, 5);
    }
    WriteHost("Out/d/old.txt", "the old content, longer than the new");
    // Only d/old.txt exists beforehand, so exactly one question comes, and this Yes answers it.
    NativeQueueAnswer(IDYES);
    UseArchive(zipw::Build({plain, replaced, wide}));
    EXPECT_EQ(Run(), 0) << LastBoxText();
    EXPECT_EQ(Boxes().size(), 1u);
    for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
             {"Out/d/new.txt", "new file"}, {"Out/d/old.txt", "replacing"}, {"Out/d/\xc3\xa9t\xc3\xa9.txt", "utf-8 name"}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadHost(name), content);
        struct stat st;
        ASSERT_EQ(stat(Host(name).c_str(), &st), 0);
        // The owner-write bit being set shows the file did not end up read-only.
        EXPECT_TRUE(st.st_mode & S_IWUSR);
        FILETIME creation, access, write;
        ASSERT_TRUE(NativeFileTimes(Host(name), &creation, &access, &write));
        WORD date = 0, time = 0;
        // The write time is converted back to DOS form to compare it with the stored fields. DOS
        // seconds have two-second steps, and 12 is even, so the round trip is exact.
        ASSERT_TRUE(FileTimeToDosDateTime(&write, &date, &time));
        EXPECT_EQ(time, zipw::DosTime(9, 30, 12));
        EXPECT_EQ(date, zipw::DosDate(2019, 11, 5));
        EXPECT_EQ(std::memcmp(&creation, &write, sizeof write), 0);
        EXPECT_EQ(std::memcmp(&access, &write, sizeof write), 0);
    }
    EXPECT_EQ(NativeOpenFileCount(), 1);
}

// A folder found by a search is remembered: the files after it in the same
// folder take it from memory, unsearched. Should the user remove it in
// between, the next file makes it again, with or without the overwrite
// question's way of creating it. (The first file makes the folder, the
// second finds it, the third takes it from memory.)
TEST_F(EntryTest, AFolderRemovedBetweenTwoEntriesIsMadeAgain) {
    // Both modes are run, because the overwrite question changes how the folder gets created.
    for (bool withoutPrompt : {false, true}) {
        SCOPED_TRACE(withoutPrompt);
        Reset();
        unzipState.overwriteWithoutPrompt = withoutPrompt;
        bool removed = false;
        // The hook runs while the engine pumps messages. It deletes Out/d once b.txt exists, that
        // is, after the second file and before the third, which then finds its remembered folder
        // gone.
        NativeSetPumpHook([&](int) {
            if (!removed && HostExists("Out/d/e/b.txt")) {
                std::filesystem::remove_all(Host("Out/d"));
                removed = true;
            }
        });
        UseArchive(zipw::Build(
            {{"d/e/a.txt", "first"}, {"d/e/b.txt", "second"}, {"d/e/c.txt", "third"}, {"d/e/f.txt", "fourth"}}));
        EXPECT_EQ(Run(), 0) << LastBoxText();
        NativeSetPumpHook(nullptr);
        EXPECT_TRUE(removed);
        EXPECT_TRUE(Boxes().empty());
        // b.txt went away with the folder, yet it is still among the four counted files.
        EXPECT_FALSE(HostExists("Out/d/e/b.txt"));
        EXPECT_EQ(ReadHost("Out/d/e/c.txt"), "third");
        EXPECT_EQ(ReadHost("Out/d/e/f.txt"), "fourth");
        // The null pointers ask only whether the file has times set at all.
        EXPECT_TRUE(NativeFileTimes(Host("Out/d/e/c.txt"), nullptr, nullptr, nullptr));
        EXPECT_EQ(unzipState.filesUnzipped, 4);
    }
}

// The existing file draws the question before any password handling. After No, the only box is
// that question, even though no password is set up, and the next entry is still extracted.
TEST_F(EntryTest, ADeclinedEncryptedEntryNeverReachesThePasswordGate) {
    WriteHost("Out/secret.txt", "mine");
    Entry secret{"secret.txt", "classified"};
    secret.password = "pw";
    UseArchive(zipw::Build({secret, {"after.txt", "after"}}));
    NativeQueueAnswer(IDNO);
    EXPECT_EQ(Run(), 0) << LastBoxText();
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(ReadHost("Out/secret.txt"), "mine");
    EXPECT_EQ(ReadHost("Out/after.txt"), "after");
}

TEST_F(EntryTest, FailuresEndTheRunWithTheirMessage) {
    std::string bigName(195, 'p');
    // A deflated entry whose sizes appear only in the trailing descriptor; the engine must refuse
    // it.
    Entry streamed{"a.txt", "streamed data"};
    streamed.method = 8;
    streamed.deferSizes = true;
    struct Case {
        const char* what;
        Entry entry;
        const char* password;
        NativeOperation fault;
        std::string box;
        const char* leftBehind;  // null: no output file
        int counted;
    } cases[] = {
        {"unsupported method", {"a.txt", "data", 6}, nullptr, NATIVE_OP_COUNT,
         "Unsupported compression method", "", 0},
        {"no password", {"a.txt", "data"}, nullptr, NATIVE_OP_COUNT, "No password specified", nullptr, 0},
        {"wrong password", {"a.txt", "data"}, "wrong", NATIVE_OP_COUNT, "Incorrect password specified",
         nullptr, 0},
        {"folder cannot be made", {"a.txt", "data"}, nullptr, NATIVE_OP_MKDIR,
         "Could not create \"C:\\Out\" - unzip operation cancelled.", nullptr, 0},
        {"file cannot be made", {"a.txt", "data"}, nullptr, NATIVE_OP_CREATE,
         "Can't create output file: C:\\Out\\a.txt", nullptr, 0},
        {"sizes only in the descriptor", streamed, nullptr, NATIVE_OP_COUNT,
         "The sizes of \"a.txt\" are stored only after its data (a streamed Zip file) - unzip operation "
         "cancelled.",
         nullptr, 0},
        {"empty name", {"", "data"}, nullptr, NATIVE_OP_COUNT,
         "Unsafe file name in Zip: \"\" - unzip operation cancelled.", nullptr, 0},
        {"path over 260", {"q/" + bigName, "data"}, nullptr, NATIVE_OP_COUNT,
         "The path for \"q/" + bigName + "\" is longer than Windows allows - unzip operation cancelled.",
         nullptr, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        // Only the "path over 260" case keeps this long folder: 67 characters + 1 separator + 197
        // for "q/" plus 195 p's gives 265.
        std::strcpy(unzipState.destFolder, ("C:\\Out\\" + std::string(60, 'd')).c_str());
        if (std::string(c.what) != "path over 260") std::strcpy(unzipState.destFolder, "C:\\Out");
        // The password cases get an entry encrypted with "right". Then "no password" leaves
        // unzipState.password null, and "wrong" supplies a different one.
        if (std::string(c.what).find("password") != std::string::npos) c.entry.password = "right";
        // Static storage keeps the string alive after this scope, so unzipState.password never
        // points at a dead local.
        static char password[16];
        unzipState.password = nullptr;
        if (c.password) unzipState.password = std::strcpy(password, c.password);
        // Every creation fails: one that fails for another reason than a
        // file in the way is tried again after a search.
        if (c.fault != NATIVE_OP_COUNT) NativeFailCall(c.fault, 1, c.fault == NATIVE_OP_CREATE);
        UseArchive(zipw::Build({c.entry, {"next.txt", "never"}}));
        // This snapshot lets the over-long case prove that nothing, not even a folder, was created
        // before the refusal.
        auto before = ListSandbox();
        EXPECT_EQ(Run(), ABORT_FAILED);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].text, c.box);
        EXPECT_EQ(Boxes()[0].Icon(), static_cast<UINT>(MB_ICONERROR));
        if (c.leftBehind) {
            EXPECT_EQ(ReadHost("Out/a.txt"), c.leftBehind);
        } else {
            EXPECT_FALSE(HostExists("Out/a.txt"));
        }
        EXPECT_FALSE(HostExists("Out/next.txt"));
        // No case counts a.txt, not even the one that leaves an empty file behind.
        EXPECT_EQ(unzipState.filesUnzipped, c.counted);
        EXPECT_EQ(NativeOpenFileCount(), 1);
        if (std::string(c.what) == "path over 260") {
            EXPECT_EQ(ListSandbox(), before);
        }
    }
}

TEST_F(EntryTest, ADriveThatDoesNotExistIsNamedByItsLetter) {
    // Only C: and the share are mapped, so Q: does not resolve, and the sandbox must stay
    // unchanged.
    std::strcpy(unzipState.destFolder, "Q:\\Out");
    UseArchive(zipw::Build({{"a.txt", "data"}}));
    auto before = ListSandbox();
    EXPECT_EQ(Run(), ABORT_FAILED);
    EXPECT_EQ(LastBoxText(), "Drive Q is not a valid drive, unzip operation cancelled.");
    EXPECT_EQ(ListSandbox(), before);
}

TEST_F(EntryTest, AnOutputPathOfExactly260CharactersIsWritten) {
    std::string folder = "C:\\Out\\" + std::string(60, 'd');   // 67 characters
    std::strcpy(unzipState.destFolder, folder.c_str());
    // Together with the 265-character case above, this pins where the length limit falls.
    std::string name = "q/" + std::string(190, 'p');             // 67 + 1 + 192 = 260
    UseArchive(zipw::Build({{name, "fits"}}));
    EXPECT_EQ(Run(), 0) << LastBoxText();
    EXPECT_EQ(ReadHost("Out/" + std::string(60, 'd') + "/" + name), "fits");
}

TEST_F(EntryTest, ABadCrcNamesBothValuesAndKeepsTheCountedFile) {
    Entry altered{"a.txt", "the real data"};
    // The stored CRC is made wrong on purpose. The message prints the computed value first, then
    // the stored one, each as eight lower-case hex digits.
    altered.crc = 0x0BADC0DE;
    UseArchive(zipw::Build({altered, {"next.txt", "never"}}));
    EXPECT_EQ(Run(), ABORT_FAILED);
    char expected[200];
    snprintf(expected, sizeof expected,
             "ZIP damaged: file C:\\Out\\a.txt: Bad CRC %08x (should be 0badc0de).  Possible cause: "
             "file transfer error.",
             zipw::Crc32("the real data"));
    EXPECT_EQ(LastBoxText(), expected);
    // The file is fully written and counted before the check fails; only the next entry is never
    // reached.
    EXPECT_EQ(ReadHost("Out/a.txt"), "the real data");
    EXPECT_EQ(unzipState.filesUnzipped, 1);
    EXPECT_FALSE(HostExists("Out/next.txt"));
}

// The same streams through the archive: stored blocks go through the window
// here, and whole stages are written from wherever they lie.
TEST_F(EntryTest, DeflatedEntriesMixingStoredAndCodedBlocks) {
    std::string text;
    // Line numbers repeat every 977 lines, which gives the compressor repeated text to code, until
    // the text reaches 200,000 bytes.
    for (unsigned n = 0; text.size() < 200000; ++n)
        text += "line " + std::to_string(n % 977) + " of the mixed entry, " + std::to_string(n * 7 % 13) + "\n";
    // Piece lengths range from 1 byte to 70,000 bytes, so piece boundaries fall at many offsets
    // relative to the window and the input fills.
    const std::vector<std::vector<std::pair<size_t, int>>> plans = {
        {{1000, 9}, {40000, 0}, {5000, 9}, {70000, 0}, {3, 6}, {30000, 0}, {100, 1}, {32768, 0}, {20000, 9}},
        {{5, 0}, {200, 9}, {32767, 0}, {2, 9}, {40000, 0}, {1, 6}},
    };
    // Both fast loops: the machine word's, and the 32-bit one of the
    // product's build, each meeting the ends of 2,048-byte fills.
    bool machineWord = inflateNarrowWord;
    for (bool narrow : {false, true}) {
        inflateNarrowWord = narrow || machineWord;
        for (size_t k = 0; k < plans.size(); ++k) {
            SCOPED_TRACE(std::to_string(k) + (narrow ? " narrow" : " wide"));
            Reset();
            Entry entry{"mixed.txt", text};
            entry.method = 8;
            entry.storedData = zipw::DeflateInPieces(text, plans[k]);
            UseArchive(zipw::Build({entry}));
            EXPECT_EQ(Run(), 0) << LastBoxText();
            // EXPECT_TRUE is used here because EXPECT_EQ would print both 200,000-byte strings on
            // a mismatch.
            EXPECT_TRUE(ReadHost("Out/mixed.txt") == text);
        }
    }
    inflateNarrowWord = machineWord;
}

// Writers that cannot seek back give the CRC, or the sizes too, only in the
// descriptor after the data. A missing CRC is taken from there; missing sizes
// cannot be, and such an entry is refused before any file is touched.
TEST_F(EntryTest, EntriesFromWritersThatCannotSeekBack) {
    struct Case {
        // Deferring only the CRC always extracts. With sizes deferred, only the empty stored entry
        // extracts; every other entry, even an empty deflated one, is refused.
        const char* what;
        uint16_t method;
        std::string data;
        bool deferSizes;
        const char* password;
        bool extracted;
    } cases[] = {
        {"stored, CRC deferred", 0, std::string(3000, 's'), false, nullptr, true},
        {"deflated, CRC deferred", 8, std::string(3000, 'd'), false, nullptr, true},
        {"encrypted, CRC deferred", 8, std::string(3000, 'e'), false, "pw", true},
        {"empty, everything deferred", 0, "", true, nullptr, true},
        {"stored, sizes deferred", 0, "stored data", true, nullptr, false},
        {"deflated, sizes deferred", 8, "deflated data", true, nullptr, false},
        {"empty deflated, sizes deferred", 8, "", true, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        // A pre-existing a.txt plus overwriteWithoutPrompt shows that a refused entry leaves the
        // user's file untouched.
        WriteHost("Out/a.txt", "the user's own file");
        unzipState.overwriteWithoutPrompt = true;
        static char password[8];
        unzipState.password = c.password ? std::strcpy(password, c.password) : nullptr;
        Entry entry{"a.txt", c.data, c.method};
        entry.deferCrc = true;
        entry.deferSizes = c.deferSizes;
        if (c.password) entry.password = c.password;
        UseArchive(zipw::Build({entry, {"b.txt", "next"}}));
        if (c.extracted) {
            EXPECT_EQ(Run(), 0) << LastBoxText();
            EXPECT_EQ(ReadHost("Out/a.txt"), c.data);
            EXPECT_EQ(ReadHost("Out/b.txt"), "next");
        } else {
            EXPECT_EQ(Run(), ABORT_FAILED);
            EXPECT_EQ(LastBoxText(), "The sizes of \"a.txt\" are stored only after its data (a streamed Zip "
                                     "file) - unzip operation cancelled.");
            EXPECT_EQ(ReadHost("Out/a.txt"), "the user's own file");
            EXPECT_FALSE(HostExists("Out/b.txt"));
        }
    }
}

// Entries whose data must be passed over exactly for the next one to be found.
TEST_F(EntryTest, TheWalkStaysInStepAfterOddEntries) {
    // A folder entry that carries data, a descriptor after the data, bytes padded past the end of
    // the deflate stream, and encryption all push the next header further along. Each must be
    // passed over by its stored size for last.txt to be found.
    Entry folderWithData{"withdata/", "folder bytes"};
    Entry described{"described.txt", std::string(3000, 'd')};
    described.descriptor = true;
    described.method = 8;
    Entry padded{"padded.txt", "padded content"};
    padded.method = 8;
    padded.storedData = zipw::DeflateRaw("padded content") + "PADDING";
    Entry encrypted{"enc.txt", std::string(5000, 'e')};
    encrypted.method = 8;
    encrypted.password = "secret";
    encrypted.descriptor = true;
    Entry emptyEncrypted{"empty-enc.txt", ""};
    emptyEncrypted.password = "secret";
    static char password[] = "secret";
    unzipState.password = password;
    UseArchive(zipw::Build({folderWithData, described, padded, encrypted, emptyEncrypted, {"last.txt", "last"}}));
    EXPECT_EQ(Run(), 0) << LastBoxText();
    EXPECT_TRUE(IsFolder("c/Out/withdata"));
    EXPECT_EQ(ReadHost("Out/described.txt"), described.data);
    EXPECT_EQ(ReadHost("Out/padded.txt"), "padded content");
    EXPECT_EQ(ReadHost("Out/enc.txt"), encrypted.data);
    EXPECT_EQ(ReadHost("Out/empty-enc.txt"), "");
    EXPECT_EQ(ReadHost("Out/last.txt"), "last");
    // Six entries, but the folder entry is not counted as a file.
    EXPECT_EQ(unzipState.filesUnzipped, 5);
}

TEST_F(EntryTest, FileTimesAreTheEntrysClampedDateAndTime) {
    // Out-of-range fields are pulled to their limits, and each other field is kept. Seconds field
    // 31, which means 62 seconds, becomes 58; minute 63 becomes 59; hour 31 becomes 23; day or
    // month 0 becomes 1; month 15 becomes 12. For 30 February the test writes an empty file and
    // expects no times to be read back.
    struct Case {
        const char* what;
        uint16_t time, date;
        bool set;
        uint16_t expectedTime, expectedDate;
    } cases[] = {
        {"ordinary", zipw::DosTime(13, 45, 30), zipw::DosDate(2021, 6, 15), true, zipw::DosTime(13, 45, 30),
         zipw::DosDate(2021, 6, 15)},
        {"62 s, 63 min, hour 31", static_cast<uint16_t>((31 << 11) | (63 << 5) | 31), zipw::DosDate(2021, 6, 15),
         true, zipw::DosTime(23, 59, 58), zipw::DosDate(2021, 6, 15)},
        {"day 0, month 0", zipw::DosTime(1, 2, 4), static_cast<uint16_t>((41 << 9) | (0 << 5) | 0), true,
         zipw::DosTime(1, 2, 4), zipw::DosDate(2021, 1, 1)},
        {"month 15", zipw::DosTime(1, 2, 4), static_cast<uint16_t>((41 << 9) | (15 << 5) | 3), true,
         zipw::DosTime(1, 2, 4), zipw::DosDate(2021, 12, 3)},
        {"30 February", zipw::DosTime(1, 2, 4), zipw::DosDate(2021, 2, 30), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        Entry entry{"t.txt", c.set ? "timed" : ""};
        entry.modTime = c.time;
        entry.modDate = c.date;
        UseArchive(zipw::Build({entry}));
        EXPECT_EQ(Run(), 0) << LastBoxText();
        FILETIME creation, access, write;
        bool set = NativeFileTimes(Host("Out/t.txt"), &creation, &access, &write);
        EXPECT_EQ(set, c.set);
        // Times were not set, so there is nothing more to compare.
        if (!set) continue;
        WORD date = 0, time = 0;
        ASSERT_TRUE(FileTimeToDosDateTime(&write, &date, &time));
        EXPECT_EQ(time, c.expectedTime);
        EXPECT_EQ(date, c.expectedDate);
        EXPECT_EQ(creation.dwLowDateTime, write.dwLowDateTime);
        EXPECT_EQ(creation.dwHighDateTime, write.dwHighDateTime);
        EXPECT_EQ(access.dwLowDateTime, write.dwLowDateTime);
        EXPECT_EQ(access.dwHighDateTime, write.dwHighDateTime);
    }
}

TEST_F(EntryTest, ClampsTouchOnlyFieldsOutOfRange) {
    // 0xFFFF sets every time field to its maximum, and each is clamped. An already valid time
    // comes back unchanged.
    EXPECT_EQ(ClampDosTime(0xFFFF), zipw::DosTime(23, 59, 58));
    EXPECT_EQ(ClampDosTime(zipw::DosTime(23, 59, 58)), zipw::DosTime(23, 59, 58));
    EXPECT_EQ(ClampDosDate(0), zipw::DosDate(1980, 1, 1));
    // The year field 127 is kept and day 31 stays; only month 15 drops to 12.
    EXPECT_EQ(ClampDosDate(0xFFFF), static_cast<uint16_t>((127 << 9) | (12 << 5) | 31));
}

}  // namespace
