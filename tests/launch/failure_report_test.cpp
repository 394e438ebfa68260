// The failure path: which trap a report resumes, and the texts it shows.
#include <string>

#include "engine/unzip_state.h"
#include "launch/abort_trap.h"
#include "launch/launch_fixture.h"
#include "launch/launch_state.h"
#include "launch/messages.h"
#include "launch/text_util.h"

namespace {

class FailureReport : public LaunchFixture {};

// Arms the extraction trap around body the way RunExtraction does.
int RunUnderExtractionTrap(void (*body)()) {
    static AbortTrap trap;
    TakeExtractionTrap(&trap);
    if (!TRAP_RESUMED(trap)) body();
    DisarmExtractionTrap();
    return trap.code;
}

TEST_F(FailureReport, ExtractionTrapGetsTheCodeLaunchTrapEndsTheRun) {
    PrepareLaunchState();
    // As once the image has been verified.
    launchState.failureExit = EXIT_FAILED;
    const struct {
        const char* what;
        void (*report)();
        int code;
        size_t boxes;
        unsigned exitCode;  // of the process, when the launch trap ends the run
    } cases[] = {
        {"ReportFailure", [] { ReportFailure("broken"); }, ABORT_FAILED, 1, EXIT_FAILED},
        {"ReportHeaderCorrupt", [] { ReportHeaderCorrupt(); }, ABORT_FAILED, 1, EXIT_FAILED},
        {"ReportReadError", [] { ReportReadError(READ_ERROR_FILL); }, ABORT_FAILED, 1, EXIT_FAILED},
        // The user gave up at a disk prompt or confirmed the abort question.
        {"AbortQuietly", [] { AbortQuietly(); }, ABORT_FAILED, 0, EXIT_CANCELLED},
        {"a cancel", [] { ResumeTrap(ABORT_CANCELLED); }, ABORT_CANCELLED, 0, EXIT_CANCELLED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        size_t before = NativeBoxes().size();
        unsigned exitCode = 99;
        int trapCode = 0;
        EXPECT_FALSE(EndsRun([&] { trapCode = RunUnderExtractionTrap(c.report); }));
        EXPECT_EQ(trapCode, c.code);
        EXPECT_EQ(extractionTrap, nullptr);
        // Afterwards the launch trap is armed again: the run ends with the code.
        EXPECT_TRUE(EndsRun(c.report, &exitCode));
        EXPECT_EQ(exitCode, c.exitCode);
        EXPECT_EQ(NativeBoxes().size(), before + 2 * c.boxes);
    }
}

TEST_F(FailureReport, BoxesCarryCaptionIconAndOwner) {
    PrepareLaunchState();
    EXPECT_TRUE(EndsRun([] { ReportFailure("Something failed"); }));
    HWND owner = reinterpret_cast<HWND>(0x1234);
    unzipState.ownerWindow = owner;
    EXPECT_TRUE(EndsRun([] { ReportHeaderCorrupt(); }));
    NativeQueueAnswer(IDOK);
    NativeQueueAnswer(IDCANCEL);
    EXPECT_TRUE(AskOkCancel("Insert disk"));
    EXPECT_FALSE(AskOkCancel("Insert disk"));

    const auto& boxes = NativeBoxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].text, "Something failed");
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[1].text,
              "Morvek Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error");
    EXPECT_EQ(boxes[1].owner, owner);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(boxes[i].caption, "Morvek Self-Extractor");
        EXPECT_EQ(boxes[i].Icon(), static_cast<UINT>(MB_ICONERROR));
        EXPECT_EQ(boxes[i].Buttons(), static_cast<UINT>(MB_OK));
    }
    for (int i = 2; i < 4; ++i) {
        EXPECT_EQ(boxes[i].caption, "Morvek Self-Extractor");
        EXPECT_EQ(boxes[i].Buttons(), static_cast<UINT>(MB_OKCANCEL));
        EXPECT_EQ(boxes[i].Icon(), 0u);
        EXPECT_EQ(boxes[i].owner, owner);
    }
}

TEST_F(FailureReport, ReadErrorNamesTheImageAndTheCode) {
    PrepareLaunchState();
    TextCopy(unzipState.imagePath, "C:\\Downloads\\SETUP.EXE", PATH_BUFFER_SIZE);
    const int codes[] = {1, 2, 9, 14};
    for (int code : codes) {
        EXPECT_TRUE(EndsRun([&] { ReportReadError(code); }));
        EXPECT_EQ(NativeBoxes().back().text,
                  "Error reading C:\\Downloads\\SETUP.EXE.  Possible cause: bad disk or file transfer error. <" +
                      std::to_string(code) + ">");
    }
    // The longest image path still fits the 500-byte buffer with the code.
    std::string longPath = "C:\\" + std::string(256, 'p');
    TextCopy(unzipState.imagePath, longPath.c_str(), PATH_BUFFER_SIZE);
    EXPECT_TRUE(EndsRun([] { ReportReadError(READ_ERROR_ENCRYPTION_HEADER); }));
    EXPECT_NE(NativeBoxes().back().text.find(longPath + ".  Possible"), std::string::npos);
    EXPECT_EQ(NativeBoxes().back().text.substr(NativeBoxes().back().text.size() - 5), " <14>");
}

}  // namespace
