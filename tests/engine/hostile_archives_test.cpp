// Hostile and broken archives run as whole images in automatic mode: each
// case has its outcome (exit, message, what is extracted) checked, and no
// case may change anything outside the destination folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "launch/launch_state.h"
#include "launch/messages.h"
#include "ui/password_prompt.h"
#include "engine/unzip_state.h"
#include "support/sandbox_run.h"
#include "support/zip_writer.h"

namespace {

using zipw::Archive;
using zipw::Entry;

const char DEST[] = "C:\\Work\\Out";

std::string Unsafe(const std::string& name) {
    return "Unsafe file name in Zip: \"" + name + "\" - unzip operation cancelled.";
}

std::string ReadError(int code) {
    return "Error reading D:\\SETUP.EXE.  Possible cause: bad disk or file transfer error. <" +
           std::to_string(code) + ">";
}

const char BAD_METHOD[] = "Unsupported compression method";

std::string Text(size_t size, char first = 'a') {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(first + (i * 7 + i / 13) % 26);
    return text;
}

// The texts of every box of the run, for failure messages.
std::string AllBoxes() {
    std::string all;
    for (const BoxRecord& box : NativeBoxes()) all += "[" + box.text + "] ";
    return all;
}

bool SawBox(const std::string& text) {
    for (const BoxRecord& box : NativeBoxes()) {
        if (box.text == text) return true;
    }
    return false;
}

// Stored names that would leave the destination in forms that survive the
// separator conversion, with existing folders that a wrong resolution would
// land in. The fine entry before the hostile one is extracted; the entry
// after it never is.
TEST(HostileArchivesTest, EscapingNamesAreRefusedWithNothingOutside) {
    const char* names[] = {
        "a\\..",          "..\\",           "a/..\\../x.txt", "Out2/../../x.txt", "sub\\..\\..\\Out2\\x.txt",
        "c:..\\x.txt",    "C:\\Work\\x.txt", "\\\\?\\C:\\x.txt", "//?/C:/x.txt",   "\\\\.\\C:\\x.txt",
        "a/b/../../../x", "sub/./../../x",  "..",             "e:/other.txt",   "E:\\other.txt",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        SandboxRun run(zipw::Build({{"fine.txt", "fine"}, {name, "escaped"}, {"after.txt", "after"}}).bytes);
        ASSERT_TRUE(run.built) << run.image.messages;
        run.Prepare();
        run.WriteC("Work/Out/sub/keep.txt", "inside");
        run.Execute();
        EXPECT_TRUE(SawBox(Unsafe(name))) << AllBoxes();
        EXPECT_EQ(run.ChangesOutside(), "");
        EXPECT_EQ(run.ReadC("Work/Out/fine.txt"), "fine");
        EXPECT_FALSE(run.ExistsC("Work/Out/after.txt"));
        EXPECT_EQ(run.ReadC("Work/Out/sub/keep.txt"), "inside");
    }
}

// Below a destination, names with separators or a server in front are
// paths like any other: they land inside, and the automatic run ends itself.
TEST(HostileArchivesTest, RootedAndServerNamesStayInside) {
    const struct {
        const char* name;
        const char* lands;
    } cases[] = {
        {"\\\\srv\\sh\\ex", "srv/sh/ex"},
        {"//srv/sh/ex", "srv/sh/ex"},
        {"/rooted.txt", "rooted.txt"},
        {"\\rooted.txt", "rooted.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SandboxRun run(zipw::Build({{c.name, "inside"}}).bytes);
        ASSERT_TRUE(run.built) << run.image.messages;
        EXPECT_EQ(run.Run(), 0);
        EXPECT_TRUE(NativeBoxes().empty()) << AllBoxes();
        EXPECT_EQ(run.ReadC(std::string("Work/Out/") + c.lands), "inside");
        ASSERT_EQ(NativeDialogs().size(), 1u);
        EXPECT_FALSE(NativeDialogs()[0].closedUnscripted);
        EXPECT_EQ(run.ChangesOutside(), "");
    }
}

// Names at the length limits: 200 bytes is taken, 201 refused before
// anything is made; output paths just under, at and over 260 characters.
TEST(HostileArchivesTest, NamesAndPathsAtTheirLimits) {
    const std::string tooLong =
        "Zip contains filenames longer than are allowed by\nWindows. Morvek Self-Extractor cannot "
        "process this\nZip file.";
    struct Case {
        std::string dest;    // -AUTO folder
        std::string name;
        bool extracted;
        std::string box;     // expected last box when not extracted
    };
    const std::string base = "C:\\Work\\Out\\" + std::string(48, 'd');  // 60 characters
    std::vector<Case> cases = {
        {DEST, std::string(200, 'n'), true, ""},
        {DEST, std::string(201, 'n'), false, tooLong},
        {base, "q/" + std::string(196, 'p'), true, ""},   // 60 + 1 + 198 = 259
        {base, "q/" + std::string(197, 'p'), true, ""},   // 260
        {base, "q\\" + std::string(197, 'p') + "r", false,
         "The path for \"q\\" + std::string(197, 'p') + "r\" is longer than Windows allows - unzip "
         "operation cancelled."},                          // 261, written with a backslash
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dest.size()) + " + " + std::to_string(c.name.size()));
        SandboxRun run(zipw::Build({{c.name, "limit"}}).bytes);
        ASSERT_TRUE(run.built) << run.image.messages;
        run.Run("-AUTO " + c.dest);
        std::string relative = c.dest.substr(3) + "/" + c.name;
        for (char& ch : relative) {
            if (ch == '\\') ch = '/';
        }
        if (c.extracted) {
            EXPECT_TRUE(NativeBoxes().empty()) << AllBoxes();
            EXPECT_EQ(run.ReadC(relative), "limit");
        } else {
            EXPECT_EQ(run.LastBoxText(), c.box);
            EXPECT_FALSE(run.ExistsC("Work/Out/q"));
        }
        EXPECT_EQ(run.ChangesOutside(), "");
    }
}

// What the walk must survive or refuse: numbers in the directory that no
// forward walk believes, a comment longer than the file, entries it cannot
// unpack, and fields that cannot be converted.
TEST(HostileArchivesTest, DamagedRecordsEndAsSpecified) {
    struct Case {
        std::string what;
        std::string zip;
        std::string box;                // "" : the run ends without a box
        std::vector<std::string> made;  // files under the destination afterwards
    };
    std::vector<Case> cases;

    // The end record claims 65535 entries, a directory of 4 GiB far away.
    Archive absurd = zipw::Build({{"a.txt", "alpha"}, {"b.txt", "beta"}});
    for (size_t at : {8u, 10u}) absurd.bytes[absurd.endOffset + at] = absurd.bytes[absurd.endOffset + at + 1] = '\xFF';
    for (size_t at = 12; at < 20; ++at) absurd.bytes[absurd.endOffset + at] = '\xFF';
    cases.push_back({"absurd directory counts", absurd.bytes, "", {"a.txt", "b.txt"}});

    // A comment length of 65535 with ten bytes of comment present.
    Archive comment = zipw::Build({{"a.txt", "alpha"}}, {true, "", "ten bytes!"});
    comment.bytes[comment.endOffset + 20] = comment.bytes[comment.endOffset + 21] = '\xFF';
    cases.push_back({"end record comment longer than the file", comment.bytes, "", {"a.txt"}});

    for (uint16_t method : {12, 98, 99}) {
        Entry odd{"odd.bin", "never unpacked", method};
        cases.push_back({"method " + std::to_string(method),
                         zipw::Build({{"a.txt", "alpha"}, odd, {"c.txt", "gamma"}}).bytes, BAD_METHOD, {"a.txt"}});
    }

    Entry dates{"dates.txt", "odd date"};
    dates.modDate = zipw::DosDate(2000, 13, 0) | 0;   // month 13, day 0
    dates.modTime = 0xFFFF;                           // 31:63:62
    Entry zeroDate{"zero.txt", "zero date"};
    zeroDate.modDate = 0;
    zeroDate.modTime = 0;
    cases.push_back({"dates that cannot be converted", zipw::Build({dates, zeroDate}).bytes, "",
                     {"dates.txt", "zero.txt"}});

    Entry folderWithData{"folder/", "bytes a folder cannot hold"};
    cases.push_back({"folder entry with data", zipw::Build({folderWithData, {"b.txt", "beta"}}).bytes, "",
                     {"b.txt"}});

    // A folder entry whose crafted size is 2 GiB or more is passed over
    // forward, in steps that each fit a signed offset, and the walk meets the
    // end of the file. As one signed offset the skip would go backwards:
    // before the file's start (2 GiB), or back into the data of the first
    // entry (4 GiB less a little); 4 GiB - 1 needs three steps, and as a
    // header field it stands for the ZIP64 field, which gives it.
    Archive layout = zipw::Build({{"a.txt", "alpha"}, {"big/", ""}, {"c.txt", "gamma"}});
    uint32_t backToAlpha = static_cast<uint32_t>(layout.dataOffsets[1] - (layout.dataOffsets[0] + 2));
    for (uint32_t size : {0x80000000u, 0xFFFFFFFFu, 0u - backToAlpha}) {
        Entry big{"big/", ""};
        big.compressedSize = size;
        big.extra = zipw::Zip64Field({0xFFFFFFFFu});
        cases.push_back({"a folder skip of " + std::to_string(size) + " bytes",
                         zipw::Build({{"a.txt", "alpha"}, big, {"c.txt", "gamma"}}).bytes,
                         ReadError(READ_ERROR_SIGNATURE), {"a.txt", "big"}});
    }

    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        SandboxRun run(c.zip);
        ASSERT_TRUE(run.built) << run.image.messages;
        // A damaged archive is a failure to scripts too, never a success.
        EXPECT_EQ(run.Run(), c.box.empty() ? EXIT_UNZIPPED : EXIT_FAILED);
        if (c.box.empty()) {
            EXPECT_TRUE(NativeBoxes().empty()) << AllBoxes();
        } else {
            EXPECT_TRUE(SawBox(c.box)) << AllBoxes();
        }
        for (const std::string& name : c.made) EXPECT_TRUE(run.ExistsC("Work/Out/" + name)) << name;
        // An entry of a method we cannot unpack leaves its output file empty.
        if (c.box == BAD_METHOD) {
            EXPECT_EQ(run.ReadC("Work/Out/odd.bin"), "");
        } else {
            EXPECT_FALSE(run.ExistsC("Work/Out/odd.bin"));
        }
        EXPECT_FALSE(run.ExistsC("Work/Out/c.txt"));
        EXPECT_EQ(run.ChangesOutside(), "");
    }
}

// The image cut at every record boundary of its archive and inside every
// record, as a download that stopped there (the end record is not probed,
// or every cut would be message 39 at launch): each cut ends with the
// message for the record it fell in, files before the cut are complete, the
// one being written is a prefix of its data, and nothing outside the
// destination changes.
TEST(HostileArchivesTest, AFileCutAtEveryRecordBoundary) {
    Entry stored{"s.txt", Text(3000)};
    Entry deflated{"d/deflated.txt", Text(9000, 'c'), 8};
    Entry encrypted{"enc.txt", Text(1500, 'e')};
    encrypted.password = "pw";
    Entry folder{"d/f/", ""};
    Archive archive = zipw::Build({stored, deflated, encrypted, folder});
    const std::vector<Entry> entries = {stored, deflated, encrypted, folder};

    // Cut offsets with the message each gives: a cut inside a record reports
    // that record's read; a cut right before a signature reports the signature.
    struct Cut {
        size_t at;
        std::string box;
    };
    std::vector<Cut> cuts;
    for (size_t i = 0; i < entries.size(); ++i) {
        size_t local = archive.localOffsets[i];
        if (i > 0) cuts.push_back({local, ReadError(READ_ERROR_SIGNATURE)});
        cuts.push_back({local + 2, ReadError(READ_ERROR_SIGNATURE)});
        cuts.push_back({local + 4, ReadError(READ_ERROR_LOCAL_HEADER)});
        cuts.push_back({local + 20, ReadError(READ_ERROR_LOCAL_HEADER)});
        cuts.push_back({local + 30, ReadError(READ_ERROR_NAME)});
        if (!entries[i].password.empty()) {
            cuts.push_back({archive.dataOffsets[i], ReadError(READ_ERROR_ENCRYPTION_HEADER)});
            cuts.push_back({archive.dataOffsets[i] + 5, ReadError(READ_ERROR_ENCRYPTION_HEADER)});
            cuts.push_back({archive.dataOffsets[i] + 12, ReadError(READ_ERROR_FILL)});
        }
        if (archive.dataEnds[i] > archive.dataOffsets[i] + 100) {
            cuts.push_back({archive.dataOffsets[i] + 100, ReadError(READ_ERROR_FILL)});
        }
    }
    cuts.push_back({archive.centralOffset, ReadError(READ_ERROR_SIGNATURE)});
    cuts.push_back({archive.centralOffset + 10, ReadError(READ_ERROR_CENTRAL_HEADER)});
    cuts.push_back({archive.centralOffset + 46 + 1, ReadError(READ_ERROR_NAME)});
    cuts.push_back({archive.endOffset, ReadError(READ_ERROR_SIGNATURE)});
    cuts.push_back({archive.endOffset + 4, ReadError(READ_ERROR_END_RECORD)});
    cuts.push_back({archive.endOffset + 21, ReadError(READ_ERROR_END_RECORD)});

    SandboxRun run(archive.bytes, {"--no-end-record-probe", "--ask-password"});
    ASSERT_TRUE(run.built) << run.image.messages;
    size_t start = run.image.image.find(archive.bytes.substr(0, 30));
    ASSERT_NE(start, std::string::npos);
    for (const Cut& cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut.at));
        WriteFileBytes(run.image.imagePath, run.image.image.substr(0, start + cut.at));
        std::filesystem::remove_all(run.root + "/c/Work/Out");
        run.Prepare();
        NativeQueueDialogEvent(NativeTypeText(IDC_PASSWORD, "pw"));
        NativeQueueDialogEvent(NativeCommand(IDOK));
        run.Execute();
        EXPECT_EQ(run.LastBoxText(), cut.box) << AllBoxes();
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& entry = entries[i];
            std::string path = "Work/Out/" + entry.name;
            if (entry.name.back() == '/' || !run.ExistsC(path)) continue;
            std::string written = run.ReadC(path);
            EXPECT_EQ(entry.data.compare(0, written.size(), written), 0) << entry.name << " is no prefix";
        }
        EXPECT_EQ(run.ChangesOutside(), "");
    }
}

// An entry that expands a thousandfold: the extraction runs to its end, an
// abort in the middle stops it, and a disk that fills up reports message 35
// naming the file, which stays as far as it was written.
TEST(HostileArchivesTest, HighRatioEntries) {
    const size_t size = 24u << 20;
    Entry bomb{"bomb.bin", std::string(size, '\0'), 8};
    bomb.level = 9;
    Archive archive = zipw::Build({bomb, {"after.txt", "after"}});
    ASSERT_LT(archive.bytes.size(), size / 500);

    {
        SCOPED_TRACE("to the end");
        SandboxRun run(archive.bytes, {});
        ASSERT_TRUE(run.built) << run.image.messages;
        EXPECT_EQ(run.Run(), 0);
        EXPECT_TRUE(NativeBoxes().empty()) << AllBoxes();
        EXPECT_EQ(run.ReadC("Work/Out/bomb.bin").size(), size);
        EXPECT_EQ(run.ReadC("Work/Out/after.txt"), "after");
        EXPECT_EQ(run.ChangesOutside(), "");
    }
    {
        SCOPED_TRACE("disk full");
        SandboxRun run(archive.bytes, {});
        ASSERT_TRUE(run.built);
        run.Prepare();
        NativeFailCall(NATIVE_OP_WRITE, 200, true);
        run.Execute();
        EXPECT_EQ(run.LastBoxText(), "Error writing to C:\\Work\\Out\\bomb.bin.  Possible cause: disk full.");
        EXPECT_EQ(run.ReadC("Work/Out/bomb.bin").size(), 199u * IO_UNIT);
        EXPECT_FALSE(run.ExistsC("Work/Out/after.txt"));
        EXPECT_EQ(NativeOpenFileCount(), 0);
        EXPECT_EQ(run.ChangesOutside(), "");
    }
    {
        SCOPED_TRACE("abort");
        SandboxRun run(archive.bytes, {});
        ASSERT_TRUE(run.built);
        run.Prepare();
        // Halfway through, the user presses Cancel and confirms the abort.
        NativeEvent click = NativeMessageTo(IDCANCEL, WM_LBUTTONDOWN);
        click.delay = 200;
        NativeQueuePumpEvent(click);
        NativeSetBoxHandler([](const BoxRecord& box) { return box.text == "Abort unzip operation?" ? IDYES : 0; });
        run.Execute();
        EXPECT_TRUE(SawBox("Abort unzip operation?")) << AllBoxes();
        size_t written = run.ReadC("Work/Out/bomb.bin").size();
        EXPECT_GT(written, 0u);
        EXPECT_LT(written, size);
        EXPECT_FALSE(run.ExistsC("Work/Out/after.txt"));
        EXPECT_EQ(run.ChangesOutside(), "");
    }
}

}  // namespace
