// Whole runs of the stub over images made by the builder: the order of the
// launch checks, the switches, the startup message, and teardown.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "engine/unzip_state.h"
#include "launch/launch_fixture.h"
#include "launch/launch_state.h"
#include "launch/messages.h"
#include "support/image_builder.h"
#include "support/zip_writer.h"

namespace {

// Expected texts of the stub's boxes, compared byte for byte, including the runs of spaces inside
// DAMAGED and HEADER_CORRUPT.
const char CAPTION[] = "Morvek Self-Extractor";
const char INCOMPLETE[] = "This is an incomplete self-extractor;\nplease re-create the file and try again.";
const char NEEDS_WIN95[] = "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT";
const char DAMAGED[] =
    "Zip file is damaged, truncated, or has been changed since it was created.   "
    "If you downloaded this file, try downloading again.";
const char HEADER_CORRUPT[] =
    "Morvek Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";

// VersionGate refuses WIN31 and accepts the other three, with windows4OrLater set for WIN95 and
// NT40 but not for NT351.
const DWORD WIN31 = 0x80000A03;
const DWORD WIN95 = 0xC0000004;
const DWORD NT351 = 0x04213303;
const DWORD NT40 = 0x05650004;

// Per-run settings for Start; the positional form {" -info", WIN31} fills tail and then version,
// while designated initialisers set only the fields a case varies.
struct RunSetup {
    std::string tail = "";          // after the quoted program name
    // VersionGate shows this default accepted, with windows4OrLater 1.
    DWORD version = 0x1DB10106;
    // Queued in order as the answers to the run's message boxes.
    std::vector<int> answers;
    // Cuts the image to this many bytes (0: whole).
    size_t cutAt = 0;
    // Fails the nth allocation of the run (0: none).
    int failAlloc = 0;
    // CodePageFont shows that 1252 gets no dialog font.
    UINT codePage = 1252;
};

class LaunchSequence : public LaunchFixture {
protected:
    // Builds SETUP.EXE from the synthetic stub and a one-file archive.
    std::string Build(const std::vector<std::string>& options) {
        // The stub goes into the current scratch folder, but the returned image is a string in
        // memory, so it survives the fresh folder each Start maps.
        std::string stub = folder + "/stub.exe";
        WriteFileBytes(stub, SyntheticStub());
        zipw::Archive zip = zipw::Build({{.name = "hello.txt", .data = "hello, world\n"}});
        BuiltImage built = BuildImage(zip.bytes, options, stub);
        // A nonzero builder exit code fails the test and prints the builder's messages, yet the
        // image is still returned.
        EXPECT_EQ(built.exitCode, 0) << built.messages;
        return built.image;
    }

    // Runs the image as C:\Apps\SETUP.EXE in a fresh world; returns the exit code.
    int Start(const std::string& image, const RunSetup& run) {
        // Calling SetUp again gives each case in a loop a new world with no boxes, dialogs,
        // allocations or files left over from the previous case.
        SetUp();
        mkdir((folder + "/Apps").c_str(), 0755);
        std::string host = folder + "/Apps/SETUP.EXE";
        // With cutAt set, only the first cutAt bytes are written, which gives a truncated image.
        WriteFileBytes(host, run.cutAt ? image.substr(0, run.cutAt) : image);
        EXPECT_TRUE(NativeLoadImage(host.c_str(), "C:\\Apps\\SETUP.EXE"));
        // The tail is appended directly after the quoted path, so every nonempty tail begins with
        // a space.
        NativeSetCommandLine(("\"C:\\Apps\\SETUP.EXE\"" + run.tail).c_str());
        NativeSetVersion(run.version);
        NativeSetCodePage(run.codePage);
        for (int answer : run.answers) NativeQueueAnswer(answer);
        if (run.failAlloc) NativeFailCall(NATIVE_OP_ALLOC, run.failAlloc);
        // The return value is the program's exit code.
        return NativeRunProgram(ProgramEntry);
    }

    bool DialogOpened() { return !NativeDialogs().empty(); }

    // Where the image's configuration block says the end record lies.
    static size_t EndRecordOffset(const std::string& image) {
        // The needle has an explicit length of 8 so that its 0x01 and 0x02 bytes are part of the
        // match.
        size_t block = image.find(std::string("RDQ\x01sfx\x02", 8));
        const unsigned char* field = reinterpret_cast<const unsigned char*>(image.data() + block + 20);
        // Read little-endian: the bytes 10 20 00 00 give 0x2010 = 8208. The top byte is widened to
        // size_t before it is shifted by 24.
        return field[0] | field[1] << 8 | field[2] << 16 | static_cast<size_t>(field[3]) << 24;
    }

    // The one box of the run: its text, or "(none)".
    std::string Box() {
        const auto& boxes = NativeBoxes();
        if (boxes.empty()) return "(none)";
        // A run is expected to show at most one box, and that box has no owner window.
        EXPECT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].owner, nullptr);
        return boxes[0].text;
    }
};

TEST_F(LaunchSequence, PlainRunOpensTheDialogAndTearsDown) {
    std::string image = Build({"--info", "made for a test"});
    // With no switch and no queued answer, the dialog closes without unzipping anything, which is
    // EXIT_CANCELLED.
    EXPECT_EQ(Start(image, {}), EXIT_CANCELLED);
    EXPECT_EQ(Box(), "(none)");
    ASSERT_EQ(NativeDialogs().size(), 1u);
    EXPECT_EQ(NativeDialogs()[0].owner, nullptr);
    EXPECT_STREQ(unzipState.imagePath, "C:\\Apps\\SETUP.EXE");
    EXPECT_EQ(NativeCurrentDirectory(), "C:\\Apps");
    EXPECT_EQ(NativeErrorMode(), 0x8001u);
    // Shell32 only ever by its full path in the system folder.
    ASSERT_FALSE(NativeLibraryLoads().empty());
    // Every library load, not only the first, must use the full system path.
    for (const auto& load : NativeLibraryLoads()) {
        EXPECT_EQ(load.name, "C:\\windows\\system32\\Shell32.dll");
    }
    EXPECT_NE(launchState.browseForFolder, nullptr);
    // Teardown released every block, file and library.
    EXPECT_EQ(NativeLiveAllocations(), 0);
    EXPECT_EQ(NativeOpenFileCount(), 0);
    EXPECT_EQ(NativeLoadedLibraryCount(), 0);
    EXPECT_EQ(launchState.cjkFontInUse, 0);
}

TEST_F(LaunchSequence, ChecksRunInTheirOrder) {
    std::string good = Build({"--info", "made for a test"});
    std::string incomplete = Build({"--info", "made for a test", "--incomplete"});
    std::string badCrc = Build({"--info", "made for a test", "--bad-crc"});
    std::string noEntry = Build({"--info", "made for a test", "--entry-point", "0"});
    // A stored header CRC of 0 means no check at all; the entry point is
    // still checked.
    std::string noCrc = Build({"--info", "made for a test", "--no-crc"});
    std::string noCrcNoEntry = Build({"--info", "made for a test", "--no-crc", "--entry-point", "0"});
    // what labels the trace, image refers to one of the builds above, and box is the expected text
    // or "(none)".
    const struct {
        const char* what;
        const std::string& image;
        RunSetup run;
        const char* box;
        bool dialog;
        // A dialog that the user closes before unzipping anything is a cancel.
        int exitCode;
    } cases[] = {
        {"-info on an incomplete image", incomplete, {" -info"}, "made for a test", false, EXIT_UNZIPPED},
        {"incomplete", incomplete, {}, INCOMPLETE, false, EXIT_BAD_IMAGE},
        {"-INFO is an unknown switch", good, {" -INFO"}, "(none)", true, EXIT_CANCELLED},
        {"-info after -AUTO", good, {" -AUTO -info"}, "made for a test", false, EXIT_UNZIPPED},
        {"-info inside a quoted folder", good, {" -AUTO \"C:\\x-info\""}, "made for a test", false, EXIT_UNZIPPED},
        {"-info on a damaged image", badCrc, {" -info"}, HEADER_CORRUPT, false, EXIT_BAD_IMAGE},
        {"-info with a wrong entry point", noEntry, {" -info"}, DAMAGED, false, EXIT_BAD_IMAGE},
        {"header CRC 0", noCrc, {}, "(none)", true, EXIT_CANCELLED},
        {"header CRC 0, -info", noCrc, {" -info"}, "made for a test", false, EXIT_UNZIPPED},
        {"header CRC 0, wrong entry point", noCrcNoEntry, {" -info"}, DAMAGED, false, EXIT_BAD_IMAGE},
        {"-info before the version gate", incomplete, {" -info", WIN31}, "made for a test", false, EXIT_UNZIPPED},
        {"version gate before completeness", incomplete, {"", WIN31}, NEEDS_WIN95, false, EXIT_FAILED},
        {"Windows 95", good, {"", WIN95}, "(none)", true, EXIT_CANCELLED},
        {"NT 3.51", good, {"", NT351}, "(none)", true, EXIT_CANCELLED},
    };
    // Taken together, the cases show that -info answers before the version gate and before the
    // completeness check, but after the header CRC and entry point checks. They also show that
    // -info is found even inside a quoted folder, that -INFO is not recognised, and that a refusal
    // by the version gate wins over an incomplete image.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Start(c.image, c.run), c.exitCode);
        EXPECT_EQ(Box(), c.box);
        EXPECT_EQ(DialogOpened(), c.dialog);
        // The caption is checked only when the run showed a box.
        if (!NativeBoxes().empty()) {
            EXPECT_EQ(NativeBoxes()[0].caption, CAPTION);
        }
    }
}

// Step 1 of the launch: the five East Asian code pages get the dialog font,
// every other code page none.
TEST_F(LaunchSequence, CodePageFont) {
    std::string image = Build({"--info", "made for a test"});
    // Only 874, 932, 936, 949 and 950 expect the font; 933 and 65001 are outside that set.
    const struct {
        UINT codePage;
        bool font;
    } cases[] = {{874, true}, {932, true}, {936, true}, {949, true}, {950, true},
                 {1252, false}, {1250, false}, {933, false}, {65001, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePage);
        // -info makes the run end at the info box, with exit code 0.
        EXPECT_EQ(Start(image, {.tail = " -info", .codePage = c.codePage}), 0);
        EXPECT_EQ(Box(), "made for a test");
        EXPECT_EQ(launchState.cjkFontInUse, c.font ? 1 : 0);
        if (!c.font) {
            // Without the font, no handle is kept.
            EXPECT_EQ(launchState.cjkFont, nullptr);
            continue;
        }
        LOGFONTA font;
        ASSERT_TRUE(NativeFontOf(launchState.cjkFont, &font));
        EXPECT_EQ(font.lfHeight, 14);
        EXPECT_EQ(font.lfWidth, 0);
        EXPECT_EQ(font.lfEscapement, 0);
        EXPECT_EQ(font.lfOrientation, 0);
        EXPECT_EQ(font.lfWeight, 0);
        EXPECT_EQ(font.lfItalic | font.lfUnderline | font.lfStrikeOut, 0);
        // The same fields, charset 128 included, are expected for each of the five code pages.
        EXPECT_EQ(font.lfCharSet, 128);
        EXPECT_EQ(font.lfOutPrecision, 0);
        EXPECT_EQ(font.lfClipPrecision, 0x12);
        EXPECT_EQ(font.lfQuality, 2);
        EXPECT_EQ(font.lfPitchAndFamily, 2);
        EXPECT_STREQ(font.lfFaceName, "Helv");
    }
}

TEST_F(LaunchSequence, VersionGate) {
    std::string image = Build({});
    const struct {
        DWORD version;
        bool refused;
        int windows4OrLater;
    } cases[] = {
        {WIN31, true, 0}, {0x80000003, true, 0}, {WIN95, false, 1},
        {0xC0000A04, false, 1}, {NT351, false, 0}, {NT40, false, 1}, {0x1DB10106, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // A refused version ends with EXIT_FAILED before the dialog opens. An accepted one opens
        // the dialog, which then closes as a cancel.
        EXPECT_EQ(Start(image, {.version = c.version}), c.refused ? EXIT_FAILED : EXIT_CANCELLED);
        EXPECT_EQ(DialogOpened(), !c.refused);
        // Both refused versions leave windows4OrLater at 0.
        EXPECT_EQ(launchState.windows4OrLater, c.windows4OrLater);
        if (c.refused) {
            EXPECT_EQ(Box(), NEEDS_WIN95);
            // The type is exactly MB_OK, so the refusal box carries no icon flag.
            EXPECT_EQ(NativeBoxes()[0].type, static_cast<UINT>(MB_OK));
        }
    }
}

TEST_F(LaunchSequence, ErrorBoxesOfTheChecks) {
    const struct {
        const char* what;
        std::vector<std::string> options;
        bool cut;   // the image ends inside the end record's signature
        const char* box;
    } cases[] = {
        {"entry point 0", {"--entry-point", "0"}, false, DAMAGED},
        {"incomplete", {"--incomplete"}, false, INCOMPLETE},
        {"cut inside the end record", {}, true, DAMAGED},
        {"header CRC wrong", {"--bad-crc"}, false, HEADER_CORRUPT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string image = Build(c.options);
        // EndRecordOffset(image) + 2 ends the image two bytes into the end record, inside its
        // signature.
        EXPECT_EQ(Start(image, {.cutAt = c.cut ? EndRecordOffset(image) + 2 : 0}), EXIT_BAD_IMAGE);
        EXPECT_EQ(Box(), c.box);
        // Every check failure uses the error icon.
        EXPECT_EQ(NativeBoxes()[0].Icon(), static_cast<UINT>(MB_ICONERROR));
        EXPECT_FALSE(DialogOpened());
    }

    // Cut before the end record with the probe switched off: the dialog opens.
    std::string unprobed = Build({"--no-end-record-probe"});
    std::string probed = Build({});
    // The cut offset is taken from the probed build and applied to the unprobed one. With the
    // probe switched off, the truncation goes unnoticed and the dialog opens.
    EXPECT_EQ(Start(unprobed, {.cutAt = EndRecordOffset(probed) + 2}), EXIT_CANCELLED);
    EXPECT_EQ(Box(), "(none)");
    EXPECT_TRUE(DialogOpened());
}

TEST_F(LaunchSequence, StartupMessage) {
    const struct {
        const char* what;
        std::vector<std::string> options;
        int answer;
        UINT buttons;
        const char* caption;
        bool dialog;
    } cases[] = {
        {"OK alone", {}, IDOK, MB_OK, CAPTION, true},
        {"OK/Cancel without ask is OK alone", {"--startup-okcancel"}, IDOK, MB_OK, CAPTION, true},
        {"Yes", {"--startup-ask"}, IDYES, MB_YESNO, CAPTION, true},
        {"No", {"--startup-ask"}, IDNO, MB_YESNO, CAPTION, false},
        {"OK of OK/Cancel", {"--startup-ask", "--startup-okcancel"}, IDOK, MB_OKCANCEL, CAPTION, true},
        {"Cancel", {"--startup-ask", "--startup-okcancel"}, IDCANCEL, MB_OKCANCEL, CAPTION, false},
        {"custom title", {"--custom-title", "Acme Setup"}, IDOK, MB_OK, "Acme Setup", true},
        {"title without its flag", {"--title-text", "Acme Setup"}, IDOK, MB_OK, CAPTION, true},
        {"empty custom title", {"--custom-title", ""}, IDOK, MB_OK, CAPTION, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> options = c.options;
        // Each case gets the same startup message after its own options.
        options.insert(options.end(), {"--startup-message", "Welcome!"});
        // Declined at the message, or the dialog closed without unzipping.
        EXPECT_EQ(Start(Build(options), {.answers = {c.answer}}), EXIT_CANCELLED);
        EXPECT_EQ(Box(), "Welcome!");
        const BoxRecord& box = NativeBoxes()[0];
        // Buttons follow the ask option: Yes/No, or OK/Cancel when okcancel is added; okcancel
        // alone still gives OK only.
        EXPECT_EQ(box.Buttons(), c.buttons);
        EXPECT_EQ(box.Icon(), 0u);
        // The box is task-modal and has no icon.
        EXPECT_EQ(box.type & MB_MODEMASK, static_cast<UINT>(MB_TASKMODAL));
        // The custom title replaces the caption only when it comes with its flag and is not empty.
        EXPECT_EQ(box.caption, c.caption);
        // The dialog opens only after IDOK or IDYES.
        EXPECT_EQ(DialogOpened(), c.dialog);
    }

    // An empty startup message is none, even when it would ask.
    EXPECT_EQ(Start(Build({"--startup-ask"}), {}), EXIT_CANCELLED);
    EXPECT_EQ(Box(), "(none)");
    EXPECT_TRUE(DialogOpened());
}

TEST_F(LaunchSequence, AutoSwitchUnzipsIntoTheGivenFolder) {
    std::string image = Build({"--folder", "C:\\Unused"});
    // The folder given after -AUTO overrides the image's folder, and a quoted path may contain
    // spaces.
    EXPECT_EQ(Start(image, {" -AUTO \"C:\\Out Dir\""}), EXIT_UNZIPPED);
    EXPECT_STREQ(unzipState.destFolder, "C:\\Out Dir");
    // C:\Out Dir is checked through the scratch folder that SetUp mapped as C:.
    EXPECT_EQ(ReadFileBytes(folder + "/Out Dir/hello.txt"), "hello, world\n");
    EXPECT_EQ(Box(), "(none)");
    EXPECT_EQ(NativeLiveAllocations(), 0);

    // -NOAUTO wins over the image's automatic mode.
    image = Build({"--auto", "--folder", "C:\\Out"});
    // The lower-case /noauto is accepted, even though -INFO is not recognised as a switch.
    EXPECT_EQ(Start(image, {" /noauto"}), EXIT_CANCELLED);
    EXPECT_FALSE(unzipState.autoMode);
    // Nothing is unzipped when automatic mode is turned off.
    EXPECT_FALSE(FileExists(folder + "/Out/hello.txt"));
}

TEST_F(LaunchSequence, NoMemoryForTheTextBuffersEndsTheRun) {
    std::string image = Build({});
    // A failure of the first, second or third allocation is reported with the header-corrupt box,
    // and the dialog never opens.
    for (int nth = 1; nth <= 3; ++nth) {
        SCOPED_TRACE(nth);
        EXPECT_EQ(Start(image, {.failAlloc = nth}), EXIT_BAD_IMAGE);
        EXPECT_EQ(Box(), HEADER_CORRUPT);
        EXPECT_FALSE(DialogOpened());
    }
}

}  // namespace
