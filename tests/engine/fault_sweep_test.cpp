// Every read, write, seek, open, create, folder creation and allocation of a
// whole run fails in turn, one per run: the calls of a clean run are counted
// first, then call k of one kind fails for every k. Each failure must end
// with the message its kind allows, and the disk must be as a failure leaves
// it: files before it complete, the one being written a prefix of its data
// and closed, the user's own file in the destination untouched, and nothing
// outside the destination changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engine/unzip_state.h"
#include "support/sandbox_run.h"
#include "support/zip_writer.h"

namespace {

using zipw::Entry;

std::string Text(size_t size, char first) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(first + (i * 7 + i / 13) % 26);
    return text;
}

const std::string HEADER_CORRUPT =
    "Morvek Self-Extractor header corrupt\\.  Possible cause:  bad disk or file transfer error";
const std::string DAMAGED =
    "Zip file is damaged, truncated, or has been changed since it was created\\..*";
const std::string OUTPUT = "C:\\\\Work\\\\Out\\\\[a-z\\\\.]+";

struct Kind {
    NativeOperation op;
    const char* name;
    std::string allowed;   // a pattern every box of the failure must match
    bool silentAllowed;    // the run may end without a box (a step that is skipped)
};

std::vector<Kind> Kinds() {
    const std::string readError =
        "Error reading D:\\\\SETUP\\.EXE\\.  Possible cause: bad disk or file transfer error\\. <[0-9]+>";
    return {
        {NATIVE_OP_READ, "read", readError + "|" + HEADER_CORRUPT + "|" + DAMAGED, false},
        {NATIVE_OP_WRITE, "write", "Error writing to " + OUTPUT + "\\.  Possible cause: disk full\\.", false},
        {NATIVE_OP_SEEK, "seek",
         "I/O error on file\\.  Possible cause: file transfer error\\.|" + HEADER_CORRUPT + "|" + DAMAGED + "|" +
             readError,
         false},
        {NATIVE_OP_OPEN, "open", HEADER_CORRUPT + "|" + DAMAGED, false},
        {NATIVE_OP_CREATE, "create", "Can't create output file: " + OUTPUT, false},
        {NATIVE_OP_MKDIR, "folder creation",
         "Could not create \"C:\\\\Work\\\\Out[a-z\\\\]*\" - unzip operation cancelled\\.", false},
        {NATIVE_OP_ALLOC, "allocation",
         HEADER_CORRUPT + "|" + DAMAGED + "|not enough memory|no memory for resources", true},
    };
}

class FaultSweepTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each a little over one piece of reading and writing, so that
        // calls in the middle of an entry fail too.
        Entry stored{"stored.txt", Text(IO_UNIT + 5000, 'a')};
        Entry deflated{"d/deflated.txt", Text(IO_UNIT + 9000, 'c'), 8};
        Entry empty{"d/empty.txt", ""};
        Entry folder{"d/f/", ""};
        Entry last{"last.txt", "the last one"};
        entries_ = {stored, deflated, empty, folder, last};
        zip_ = zipw::Build(entries_).bytes;
    }

    // Checks the destination after a run that ended early: every file there
    // is an entry's data or a prefix of it (at most one prefix), or the
    // user's own file, unchanged.
    void CheckDestination(const SandboxRun& run) {
        int partial = 0;
        std::string out = run.root + "/c/Work/Out";
        for (const auto& item : std::filesystem::recursive_directory_iterator(out)) {
            if (item.is_directory()) continue;
            std::string name = std::filesystem::relative(item.path(), out).string();
            std::string written = ReadFileBytes(item.path());
            if (name == "mine.txt") {
                EXPECT_EQ(written, "the user's own file");
                continue;
            }
            const Entry* entry = nullptr;
            for (const Entry& e : entries_) {
                if (e.name == name) entry = &e;
            }
            ASSERT_NE(entry, nullptr) << name << " is no entry of the archive";
            EXPECT_EQ(entry->data.compare(0, written.size(), written), 0) << name << " is no prefix";
            if (written.size() != entry->data.size()) ++partial;
        }
        EXPECT_LE(partial, 1);
    }

    std::vector<Entry> entries_;
    std::string zip_;
};

TEST_F(FaultSweepTest, EveryFailingCallEndsWithItsMessageAndLosesNothing) {
    SandboxRun run(zip_, {});
    ASSERT_TRUE(run.built) << run.image.messages;
    run.WriteC("Work/Out/mine.txt", "the user's own file");

    run.Prepare();
    ASSERT_EQ(run.Execute(), 0);
    ASSERT_TRUE(NativeBoxes().empty()) << run.LastBoxText();
    std::map<NativeOperation, int> clean;
    for (const Kind& kind : Kinds()) clean[kind.op] = NativeCallCount(kind.op);
    ASSERT_GT(clean[NATIVE_OP_WRITE], 4);
    ASSERT_GT(clean[NATIVE_OP_MKDIR], 1);

    for (const Kind& kind : Kinds()) {
        std::regex allowed(kind.allowed);
        std::map<std::string, int> seen;  // outcomes, for the trace of a failure
        for (int k = 1; k <= clean[kind.op]; ++k) {
            SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(k) + " of " +
                         std::to_string(clean[kind.op]));
            std::filesystem::remove_all(run.root + "/c/Work/Out");
            run.WriteC("Work/Out/mine.txt", "the user's own file");
            run.Prepare();
            NativeFailCall(kind.op, k);
            run.Execute();
            std::string text = run.LastBoxText();
            ++seen[text];
            bool completed = run.ExistsC("Work/Out/last.txt") && run.ReadC("Work/Out/last.txt") == "the last one";
            if (text.empty()) {
                // Only a skipped step ends without a word, and then nothing is
                // extracted; a failure the run could go on after completes it.
                EXPECT_TRUE(kind.silentAllowed || completed);
            } else if (!std::regex_match(text, allowed)) {
                ADD_FAILURE() << "unexpected message: " << text;
            }
            // A full disk names the file it was writing, which stays as far
            // as it was written.
            std::smatch named;
            if (kind.op == NATIVE_OP_WRITE &&
                std::regex_search(text, named, std::regex("C:\\\\Work\\\\Out\\\\([^ ]+)\\.  "))) {
                std::string relative = named[1];
                for (char& c : relative) {
                    if (c == '\\') c = '/';
                }
                EXPECT_TRUE(run.ExistsC("Work/Out/" + relative)) << relative;
            }
            for (const BoxRecord& box : NativeBoxes()) EXPECT_EQ(box.Icon(), static_cast<UINT>(MB_ICONERROR));
            // A run ended at the launch trap leaves the image to the end of
            // the process; an output file is never left open.
            EXPECT_LE(NativeOpenFileCount(), 1);
            CheckDestination(run);
            EXPECT_EQ(run.ChangesOutside(), "");
        }
        std::string outcomes;
        for (const auto& [text, count] : seen) outcomes += std::to_string(count) + " x [" + text + "]\n";
        RecordProperty(kind.name, outcomes);
        std::printf("%s failures (%d calls):\n%s", kind.name, clean[kind.op], outcomes.c_str());
    }
}

}  // namespace
