// The forward walk over a single-file archive: what ends it, what it passes
// over, and how every short read along the way is reported.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "launch/launch_state.h"
#include "launch/messages.h"

namespace {

using zipw::Archive;
using zipw::Entry;
using zipw::Options;

std::string Text(size_t size, char first = 'a') {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(first + (i * 7 + i / 13) % 26);
    return text;
}

// Adds nothing to EngineTest; each case below gets a fresh engine, sandbox and archive from it.
class WalkerTest : public EngineTest {};

// The three entries cover a stored file, a deflated one large enough to need many fills, and an
// empty one that must still be created. After the run, the single open file shows that every
// output file was closed.
TEST_F(WalkerTest, AnArchiveIsExtractedFromItsOffsetInTheImage) {
    Entry stored{"one.txt", Text(5000)};
    Entry deflated{"sub/two.txt", Text(70000, 'k')};
    deflated.method = 8;
    Entry empty{"empty.txt", ""};
    UseArchive(zipw::Build({stored, deflated, empty}));
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(Boxes().empty()) << LastBoxText();
    EXPECT_EQ(ReadHost("Out/one.txt"), stored.data);
    EXPECT_EQ(ReadHost("Out/sub/two.txt"), deflated.data);
    EXPECT_TRUE(HostExists("Out/empty.txt"));
    EXPECT_EQ(unzipState.filesUnzipped, 3);
    EXPECT_FALSE(unzipState.busy);
    EXPECT_EQ(NativeOpenFileCount(), 1);  // the archive only
}

TEST_F(WalkerTest, WalkEndingsAndPassOvers) {
    Entry file{"a.txt", "alpha"};
    struct Case {
        const char* what;
        Options options;
        int code;
        std::string box;   // empty: no box
        // Defaults to true, so a case only names it when the walk fails before the entry is
        // written. In the garbage and too-long cases the file is extracted first, because the
        // fault lies after the local entry.
        bool extracted = true;
    };
    Options noCentral;
    noCentral.central = false;
    Options oneDisk;
    oneDisk.prefix = "PK00";
    Options spanMarker;
    spanMarker.prefix = std::string("PK\7\10", 4);
    Options garbage;
    garbage.endRecord = false;
    garbage.trailing = "JUNKJUNK";
    Options stopsAfterData;
    stopsAfterData.central = false;
    stopsAfterData.endRecord = false;
    Options longCentralName;
    // One byte over the 200 allowed. The walk reaches this name only in the central directory,
    // after a.txt is already written.
    longCentralName.centralNameLength = 201;
    Options commentAndTail;
    commentAndTail.comment = "archive comment";
    commentAndTail.trailing = "anything after the end record is never read";
    const std::string invalidHeader = "Invalid ZIP header.  Possible cause: file transfer error.";
    const std::string tooLong =
        "Zip contains filenames longer than are allowed by\nWindows. Morvek Self-Extractor cannot "
        "process this\nZip file.";
    Case cases[] = {
        {"no central directory", noCentral, 0, ""},
        {"one-disk marker first", oneDisk, 0, ""},
        {"comment and trailing bytes", commentAndTail, 0, ""},
        {"span marker in a single file", spanMarker, ABORT_FAILED, invalidHeader, false},
        {"garbage after the last entry", garbage, ABORT_FAILED, invalidHeader},
        {"ends right after the data", stopsAfterData, ABORT_FAILED, ReadErrorText(READ_ERROR_SIGNATURE)},
        {"central name of 201 bytes", longCentralName, ABORT_FAILED, tooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // TearDown then SetUp resets boxes, counters and the sandbox, so each case sees only its
        // own archive.
        TearDown();
        SetUp();
        UseArchive(zipw::Build({file}, c.options));
        EXPECT_EQ(Run(), c.code);
        EXPECT_EQ(HostExists("Out/a.txt"), c.extracted);
        if (c.extracted) {
            EXPECT_EQ(ReadHost("Out/a.txt"), "alpha");
        }
        if (c.box.empty()) {
            EXPECT_TRUE(Boxes().empty()) << LastBoxText();
        } else {
            ASSERT_EQ(Boxes().size(), 1u);
            EXPECT_EQ(Boxes()[0].text, c.box);
            EXPECT_EQ(Boxes()[0].caption, "Morvek Self-Extractor");
            EXPECT_EQ(Boxes()[0].Icon(), static_cast<UINT>(MB_ICONERROR));
        }
        EXPECT_FALSE(unzipState.busy);
    }
}

TEST_F(WalkerTest, ALocalNameOver200BytesIsRefusedBeforeAnythingIsMade) {
    Entry longName{std::string(201, 'n'), "x"};
    UseArchive(zipw::Build({longName}));
    auto before = ListSandbox();
    EXPECT_EQ(Run(), ABORT_FAILED);
    // Only the start of the message is compared, because its full text is checked in the table
    // above.
    EXPECT_EQ(LastBoxText().substr(0, 20), "Zip contains filenam");
    // Comparing the whole listing shows that no folder or file was made before the refusal.
    EXPECT_EQ(ListSandbox(), before);
}

TEST_F(WalkerTest, AFailedSeekToTheArchiveIsAnIoError) {
    UseArchive(zipw::Build({{"a.txt", "alpha"}}));
    // Fails the first seek the run makes, which is the seek to the archive's offset, so nothing
    // has been read yet.
    NativeFailCall(NATIVE_OP_SEEK, 1);
    EXPECT_EQ(Run(), ABORT_FAILED);
    EXPECT_EQ(LastBoxText(), "I/O error on file.  Possible cause: file transfer error.");
    EXPECT_FALSE(HostExists("Out/a.txt"));
}

TEST_F(WalkerTest, ASecondRunWalksTheWholeArchiveAgain) {
    UseArchive(zipw::Build({{"a.txt", "alpha"}, {"b.txt", "beta"}}));
    unzipState.overwriteWithoutPrompt = true;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Run(), 0);
    // Two entries per run give 4, so the counter is not reset between runs. With
    // overwriteWithoutPrompt set, the second run asks nothing.
    EXPECT_EQ(unzipState.filesUnzipped, 4);
    EXPECT_TRUE(Boxes().empty()) << LastBoxText();
}

TEST_F(WalkerTest, ACancelledRunRestoresTheCursorAndClosesNothingTwice) {
    WriteHost("Out/a.txt", "old");
    UseArchive(zipw::Build({{"a.txt", "alpha"}}));
    // Out/a.txt already exists, so the run's only box is the overwrite question, and this answers
    // it.
    NativeQueueAnswer(IDCANCEL);
    EXPECT_EQ(Run(), ABORT_CANCELLED);
    EXPECT_EQ(Boxes().size(), 1u);  // the question only
    EXPECT_FALSE(unzipState.busy);
    EXPECT_EQ(NativeCurrentCursor(), launchState.arrowCursor);
    EXPECT_EQ(unzipState.outputFile, 0);
    EXPECT_EQ(ReadHost("Out/a.txt"), "old");
}

// Every read of a walk cut short in turn: each is reported with the code of
// the record it was reading, the partial output is closed, nothing is left
// open and nothing lands outside the destination.
TEST_F(WalkerTest, AShortReadAnywhereIsReportedWithItsRecordsCode) {
    Entry stored{"s.txt", Text(4100)};
    Entry deflated{"d/deflated.txt", Text(9000, 'c')};
    deflated.method = 8;
    Entry folder{"d/f/", ""};
    Entry described{"desc.txt", Text(300)};
    described.descriptor = true;
    Entry encrypted{"enc.txt", Text(2500, 'e')};
    encrypted.password = "pw";
    static char password[] = "pw";
    Options options;
    options.comment = "c";
    Archive archive = zipw::Build({stored, deflated, folder, described, encrypted}, options);

    // The reads of a clean walk, by record.
    std::vector<int> codes;
    // Builds the expected read codes for one entry in walk order. The 12-byte encryption header is
    // its own read and is taken off the data. The data then needs one fill per IO_UNIT, rounded
    // up, so a size of 2.5 × IO_UNIT gives three fills. A folder gets no fills.
    auto entryReads = [&](const Entry& entry, size_t dataSize) {
        codes.push_back(READ_ERROR_SIGNATURE);
        codes.push_back(READ_ERROR_LOCAL_HEADER);
        codes.push_back(READ_ERROR_NAME);
        if (!entry.password.empty()) {
            codes.push_back(READ_ERROR_ENCRYPTION_HEADER);
            dataSize -= 12;
        }
        bool folderEntry = entry.name.back() == '/';
        for (size_t left = folderEntry ? 0 : dataSize; left > 0; left -= std::min<size_t>(left, IO_UNIT)) {
            codes.push_back(READ_ERROR_FILL);
        }
    };
    entryReads(stored, stored.data.size());
    // A deflated entry's fills cover its compressed bytes, taken from the built archive, not its
    // text size.
    entryReads(deflated, archive.dataEnds[1] - archive.dataOffsets[1]);
    entryReads(folder, 0);
    // The data descriptor adds no read of its own to this list.
    entryReads(described, described.data.size());
    entryReads(encrypted, archive.dataEnds[4] - archive.dataOffsets[4]);
    // The central directory costs three reads per entry. The end record costs two more, and its
    // one-byte comment adds none.
    for (int i = 0; i < 5; ++i) {
        codes.push_back(READ_ERROR_SIGNATURE);
        codes.push_back(READ_ERROR_CENTRAL_HEADER);
        codes.push_back(READ_ERROR_NAME);
    }
    codes.push_back(READ_ERROR_SIGNATURE);
    codes.push_back(READ_ERROR_END_RECORD);

    unzipState.password = password;
    UseArchive(archive);
    int readsBefore = NativeCallCount(NATIVE_OP_READ);
    ASSERT_EQ(Run(), 0) << LastBoxText();
    // Checks the derived list against a clean run's real read count, so the list cannot drift from
    // the walk before it is used to pick failures.
    ASSERT_EQ(NativeCallCount(NATIVE_OP_READ) - readsBefore, static_cast<int>(codes.size()));

    for (size_t n = 0; n < codes.size(); ++n) {
        // Each failing read is tried with the short counts -1, 0 and 1.
        for (int shortCount : {-1, 0, 1}) {
            SCOPED_TRACE("read " + std::to_string(n + 1) + " moving " + std::to_string(shortCount));
            TearDown();
            SetUp();
            unzipState.password = password;
            UseArchive(archive);
            auto before = ListSandbox();
            // Call numbers are counted from reads already made by the setup. This targets the
            // (n+1)th read of the run; for n = 0, that is the first signature read.
            NativeFailCall(NATIVE_OP_READ, NativeCallCount(NATIVE_OP_READ) + static_cast<int>(n) + 1, false,
                           shortCount);
            EXPECT_EQ(Run(), ABORT_FAILED);
            EXPECT_EQ(LastBoxText(), ReadErrorText(codes[n]));
            EXPECT_EQ(unzipState.outputFile, 0);
            // Only the archive's handle may remain open after a failure.
            EXPECT_EQ(NativeOpenFileCount(), 1);
            for (const std::string& path : ListSandbox()) {
                if (!before.count(path)) {
                    // A new path must begin with "c/Out", so a partial file is allowed only inside
                    // the destination.
                    EXPECT_EQ(path.rfind("c/Out", 0), 0u) << path;
                }
            }
        }
    }
}

}  // namespace
