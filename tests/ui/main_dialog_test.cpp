// Whole runs of images made by the builder, with the main dialog scripted:
// what it shows when it opens, the Unzip command and its outcomes, and the
// Run, Help, About and Browse buttons.
#include <string>
#include <vector>

#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "launch/messages.h"
#include "launch/sfx_config.h"
#include "support/image_builder.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"
#include "ui/password_prompt.h"
#include "ui/ui_fixture.h"

namespace {

// Intro builds the expected intro text by putting the name in place of the single %s. For example,
// Intro("SETUP.EXE") gives "To unzip all files in SETUP.EXE to the specified folder press the
// Unzip button."
const char INTRO_FORMAT[] = "To unzip all files in %s to the specified folder press the Unzip button.";
const char NOT_FOUND_START[] = "Morvek not found on your system.";

std::string Intro(const std::string& name) {
    std::string text = INTRO_FORMAT;
    return text.replace(text.find("%s"), 2, name);
}

// What the dialog shows once it is up.
struct Opened {
    // seen is set only by Look, so a test can tell that the scripted snapshot ran at all.
    bool seen = false;
    HWND dialog = nullptr;
    std::string caption, intro, folder, status;
    // -1 until Look reads the overwrite box's check state.
    int overwrite = -1;
    int folderLimit = 0;
    bool browse = false, meterVisible = true, statusVisible = false, unzipEnabled = false;
    DWORD unzipStyle = 0, closeStyle = 0;
    LRESULT defaultId = 0;
    RECT rect{};
};

// Takes a snapshot of the open dialog inside a scripted event, while it still exists. The masks
// keep only the low four style bits of each button, which separate BS_PUSHBUTTON from
// BS_DEFPUSHBUTTON.
Opened Look(HWND dialog) {
    Opened o;
    o.seen = true;
    o.dialog = dialog;
    o.caption = TextOf(dialog);
    o.intro = TextOf(GetDlgItem(dialog, IDC_INTRO_TEXT));
    ControlShot folder = Shoot(dialog, IDC_FOLDER_EDIT);
    o.folder = folder.info.text;
    o.folderLimit = folder.info.textLimit;
    o.overwrite = Shoot(dialog, IDC_OVERWRITE).info.check;
    o.browse = Shoot(dialog, IDC_BROWSE).exists;
    o.meterVisible = Shoot(dialog, IDC_METER).info.visible;
    ControlShot status = Shoot(dialog, IDC_STATUS);
    o.status = status.info.text;
    o.statusVisible = status.info.visible;
    // DM_GETDEFID answers MAKELONG(id, DC_HASDEFID), which is the form the tests compare against.
    o.defaultId = SendMessageA(dialog, DM_GETDEFID, 0, 0);
    ControlShot unzip = Shoot(dialog, IDOK);
    o.unzipEnabled = unzip.info.enabled;
    o.unzipStyle = unzip.info.style & 0xF;
    o.closeStyle = Shoot(dialog, IDCANCEL).info.style & 0xF;
    GetWindowRect(dialog, &o.rect);
    return o;
}

// Clears TMP and TEMP for every test. Table-driven tests call SetUp again for each case, so the
// installed image, queues and records start afresh.
class MainDialog : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        NativeSetEnvironment("TMP", nullptr);
        NativeSetEnvironment("TEMP", nullptr);
    }

    // Runs the image and looks at the dialog before anything is scripted.
    Opened RunAndLook() {
        // The look is queued as the first dialog event. Nothing follows it, so the dialog is then
        // closed by the user, which makes Run return EXIT_CANCELLED.
        Opened opened;
        NativeQueueDialogEvent(NativeCall([&](HWND d) { opened = Look(d); }));
        // Closed before anything was unzipped: the user's no.
        EXPECT_EQ(EXIT_CANCELLED, Run());
        EXPECT_TRUE(opened.seen);
        return opened;
    }

    // Queues: the folder typed, then Unzip.
    void QueueUnzip(const char* folder) {
        // The folder is typed first and Unzip is pressed second, as two events handled in order by
        // the open dialog.
        NativeQueueDialogEvent(NativeTypeText(IDC_FOLDER_EDIT, folder));
        NativeQueueDialogEvent(NativeCommand(IDOK));
    }

    void QueueLook(Opened* into) {
        NativeQueueDialogEvent(NativeCall([into](HWND d) { *into = Look(d); }));
    }

    // Maps a Windows path to the host before checking that the file exists.
    bool Exists(const std::string& windowsPath) { return FileExists(HostPath(windowsPath)); }
};

// The name of 24 characters appears in the intro but the one of 25 does not, and the caption keeps
// the full name either way. --custom-title replaces the caption only together with
// --setup-caption. --overwrite ticks the overwrite box.
TEST_F(MainDialog, OpensWithNameCaptionFolderAndOptions) {
    const std::string name24 = "abcdefghijklmnopqrst.exe";
    const std::string name25 = "abcdefghijklmnopqrstu.exe";
    const std::string standard = std::string(CAPTION) + " - ";
    const struct {
        const char* what;
        std::string name;
        std::vector<std::string> options;
        std::string caption, intro;
        int overwrite;
    } cases[] = {
        {"plain", "SETUP.EXE", {}, standard + "SETUP.EXE", Intro("SETUP.EXE"), 0},
        {"24 characters named", name24, {}, standard + name24, Intro(name24), 0},
        {"25 characters not named", name25, {}, standard + name25, Intro("this self-extractor file"), 0},
        {"setup caption", "SETUP.EXE", {"--setup-caption"}, "Setup", Intro("SETUP.EXE"), 0},
        {"custom setup caption", "SETUP.EXE", {"--setup-caption", "--custom-title", "Grand Setup"},
         "Grand Setup", Intro("SETUP.EXE"), 0},
        {"custom title alone", "SETUP.EXE", {"--custom-title", "Grand Setup"}, standard + "SETUP.EXE",
         Intro("SETUP.EXE"), 0},
        {"overwrite by default", "SETUP.EXE", {"--overwrite"}, standard + "SETUP.EXE", Intro("SETUP.EXE"), 1},
    };
    for (const auto& c : cases) {
        SetUp();
        Install(SmallArchive(), c.options, c.name);
        Opened o = RunAndLook();
        EXPECT_EQ(c.caption, o.caption) << c.what;
        EXPECT_EQ(c.intro, o.intro) << c.what;
        EXPECT_EQ(c.overwrite, o.overwrite) << c.what;
        EXPECT_EQ("", o.status) << c.what;
        EXPECT_FALSE(o.meterVisible) << c.what;
        EXPECT_EQ(260, o.folderLimit) << c.what;
        EXPECT_EQ(static_cast<DWORD>(BS_DEFPUSHBUTTON), o.unzipStyle) << c.what;
        EXPECT_EQ(static_cast<DWORD>(BS_PUSHBUTTON), o.closeStyle) << c.what;
        EXPECT_TRUE(o.browse) << c.what;
        // Centred on the 1024 x 768 screen.
        EXPECT_EQ((1024 + o.rect.left - o.rect.right) / 2, o.rect.left) << c.what;
        EXPECT_EQ((768 + o.rect.top - o.rect.bottom) / 2, o.rect.top) << c.what;
        EXPECT_EQ(o.dialog, unzipState.ownerWindow) << c.what;
        // Nothing scripted after the look: the user closes it.
        EXPECT_EQ(1, OnlyDialog().result) << c.what;
        EXPECT_TRUE(NativeBoxes().empty()) << c.what;
    }
}

// The header folder is taken as written, including a final backslash. A lone "." is replaced by
// the image's folder, C:\Apps, while ".\sub" stays literal. With no header folder, the rules of
// DefaultTempFolder apply.
TEST_F(MainDialog, InitialFolderFromHeaderDotOrTemp) {
    const struct {
        const char* what;
        std::vector<std::string> options;
        const char* tmp;
        std::string folder;
    } cases[] = {
        {"header folder kept as written", {"--folder", "D:\\Target\\"}, "C:\\Temp", "D:\\Target\\"},
        {"dot is the image's folder", {"--folder", "."}, "C:\\Temp", "C:\\Apps"},
        {"dot and more stays literal", {"--folder", ".\\sub"}, "C:\\Temp", ".\\sub"},
        {"no header folder: TMP trimmed", {}, "C:\\Temp\\", "C:\\Temp"},
        {"nothing: the Windows TEMP folder", {}, nullptr, "C:\\windows\\TEMP"},
    };
    for (const auto& c : cases) {
        SetUp();
        NativeSetEnvironment("TMP", c.tmp);
        Install(SmallArchive(), c.options);
        EXPECT_EQ(c.folder, RunAndLook().folder) << c.what;
    }
}

// Browse appears only when all three shell exports exist and the version is the one that the "all
// there" case reports. Removing any single export, or using the other version value, hides it.
TEST_F(MainDialog, BrowseOnlyWithTheWholeShellOnWindows4) {
    const struct {
        const char* what;
        const char* missingExport;
        DWORD version;
        bool browse;
    } cases[] = {
        {"all there", nullptr, 0x1DB10106, true},
        {"no SHGetMalloc", "SHGetMalloc", 0x1DB10106, false},
        {"no SHBrowseForFolder", "SHBrowseForFolder", 0x1DB10106, false},
        {"no SHGetPathFromIDList", "SHGetPathFromIDList", 0x1DB10106, false},
        {"NT 3.51", nullptr, 0x04213303, false},
    };
    for (const auto& c : cases) {
        SetUp();
        if (c.missingExport) NativeSetShellExport(c.missingExport, false);
        NativeSetVersion(c.version);
        Install(SmallArchive(), {});
        EXPECT_EQ(c.browse, RunAndLook().browse) << c.what;
    }
}

// After an empty folder is refused, Close becomes the default button and Unzip stays enabled.
// Nothing is written, and the dialog stays up until the user closes it.
TEST_F(MainDialog, EmptyFolderIsRefusedAndCloseBecomesDefault) {
    Install(SmallArchive(), {"--folder", "C:\\Out"});
    Opened after;
    QueueUnzip("");
    QueueLook(&after);
    EXPECT_EQ(EXIT_CANCELLED, Run());
    ASSERT_EQ(1u, NativeBoxes().size());
    const BoxRecord& box = NativeBoxes()[0];
    EXPECT_EQ("No folder specified.", box.text);
    EXPECT_EQ(CAPTION, box.caption);
    EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONERROR), box.type);
    EXPECT_EQ(after.dialog, box.owner);
    EXPECT_EQ(MAKELONG(IDCANCEL, DC_HASDEFID), after.defaultId);
    EXPECT_EQ(static_cast<DWORD>(BS_PUSHBUTTON), after.unzipStyle);
    EXPECT_EQ(static_cast<DWORD>(BS_DEFPUSHBUTTON), after.closeStyle);
    EXPECT_TRUE(after.unzipEnabled);
    EXPECT_FALSE(Exists("C:\\Out\\hello.txt"));
    EXPECT_TRUE(OnlyDialog().closedUnscripted);  // still open until the user closed it
}

// The folder holds 0x83 0x5C, which is unsupported under code page 932, so it is refused with its
// own error box before any extraction.
TEST_F(MainDialog, UnsupportedFolderIsRefused) {
    NativeSetCodePage(932);
    Install(SmallArchive(), {});
    QueueUnzip("C:\\\x83\x5C");
    EXPECT_EQ(EXIT_CANCELLED, Run());
    ASSERT_EQ(1u, NativeBoxes().size());
    EXPECT_EQ("The selected folder contains unsupported\ncharacters, please choose a different folder.",
              NativeBoxes()[0].text);
    EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONERROR), NativeBoxes()[0].type);
}

// Unzip is pressed twice in the same dialog. Both boxes say 2 files, because the count starts from
// zero at each run. Both are owned by the dialog, after each run the meter is hidden with Close as
// default, and no timer is left alive.
TEST_F(MainDialog, SuccessfulUnzipReportsAndStaysOpen) {
    Install(SmallArchive(), {"--overwrite"});
    Opened first, second;
    QueueUnzip("C:\\Out");
    QueueLook(&first);
    NativeQueueDialogEvent(NativeCommand(IDOK));  // again, from the start, counters at 0
    QueueLook(&second);
    EXPECT_EQ(0, Run());
    const char* done = "2 file(s) unzipped successfully";
    ASSERT_EQ(2u, NativeBoxes().size());
    for (const BoxRecord& box : NativeBoxes()) {
        EXPECT_EQ(done, box.text);
        EXPECT_EQ(CAPTION, box.caption);
        EXPECT_EQ(static_cast<UINT>(MB_OK), box.type);
        EXPECT_EQ(first.dialog, box.owner);
    }
    for (const Opened* o : {&first, &second}) {
        EXPECT_EQ(done, o->status);
        EXPECT_FALSE(o->meterVisible);
        EXPECT_EQ(MAKELONG(IDCANCEL, DC_HASDEFID), o->defaultId);
        EXPECT_TRUE(o->unzipEnabled);
    }
    EXPECT_EQ("hello, world\n", ReadFileBytes(HostPath("C:\\Out\\hello.txt")));
    EXPECT_EQ("read me\n", ReadFileBytes(HostPath("C:\\Out\\docs\\readme.txt")));
    EXPECT_TRUE(OnlyDialog().closedUnscripted);
    EXPECT_EQ(0, NativeLiveTimerCount());
}

// Auto mode comes either from the build option or from a -AUTO in the command-line tail. The
// folder after -AUTO, here quoted because it contains a blank, wins over the header folder. The
// dialog then unzips and ends itself with result 1, and no box is shown.
TEST_F(MainDialog, AutoModeUnzipsAndClosesByItself) {
    const struct {
        const char* what;
        std::vector<std::string> options;
        std::string tail;
        const char* out;
    } cases[] = {
        {"built for auto mode", {"--auto", "--folder", "C:\\Out"}, "", "C:\\Out\\hello.txt"},
        {"-AUTO with a quoted folder", {"--folder", "C:\\Out"}, " -AUTO \"C:\\Auto Out\"",
         "C:\\Auto Out\\hello.txt"},
    };
    for (const auto& c : cases) {
        SetUp();
        Install(SmallArchive(), c.options, "SETUP.EXE", c.tail);
        EXPECT_EQ(0, Run()) << c.what;
        EXPECT_TRUE(NativeBoxes().empty()) << c.what;
        EXPECT_TRUE(Exists(c.out)) << c.what;
        EXPECT_EQ(1, OnlyDialog().result) << c.what;
        EXPECT_FALSE(OnlyDialog().closedUnscripted) << c.what;
    }
}

// With no default folder, -AUTO still raises "No folder specified." The dialog is then left open
// instead of ending by itself.
TEST_F(MainDialog, AutoModeStillShowsTheFolderError) {
    Install(SmallArchive(), {"--auto"}, "SETUP.EXE", " -AUTO");
    NativeSetWindowsDirectory("C:\\nowhere");  // no default folder at all
    EXPECT_EQ(EXIT_CANCELLED, Run());
    ASSERT_EQ(1u, NativeBoxes().size());
    EXPECT_EQ("No folder specified.", NativeBoxes()[0].text);
    EXPECT_TRUE(OnlyDialog().closedUnscripted);  // no Close was posted
}

// A button press is queued on Close for the second pump of a 400000-byte extraction, and the
// scripted answer is given to the abort question. Yes gives EXIT_CANCELLED and No gives
// EXIT_UNZIPPED. The first box is always the question.
class AbortDuringRun : public MainDialog {
protected:
    // A click on Close after some writes of a long extraction.
    void Start(int answer) {
        Install(BigArchive(400000), {"--folder", "C:\\Out"});
        NativeEvent click = NativeMessageTo(IDCANCEL, WM_LBUTTONDOWN);
        click.delay = 2;
        NativeQueuePumpEvent(click);
        NativeQueueAnswer(answer);
        NativeQueueDialogEvent(NativeCommand(IDOK));
        EXPECT_EQ(answer == IDYES ? EXIT_CANCELLED : EXIT_UNZIPPED, Run());
        ASSERT_GE(NativeBoxes().size(), 1u);
        EXPECT_EQ("Abort unzip operation?", NativeBoxes()[0].text);
        EXPECT_EQ(static_cast<UINT>(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), NativeBoxes()[0].type);
    }
};

// Yes ends the dialog itself, with result 1 and not by a user close. It leaves no timer and no
// open file behind.
TEST_F(AbortDuringRun, YesEndsTheDialog) {
    Start(IDYES);
    EXPECT_EQ(1u, NativeBoxes().size());  // no success box
    EXPECT_EQ(1, OnlyDialog().result);
    EXPECT_FALSE(OnlyDialog().closedUnscripted);  // ended by the abort, not by the user
    EXPECT_EQ(0, NativeLiveTimerCount());
    EXPECT_EQ(0, NativeOpenFileCount());
}

// No lets the run finish the whole 400000-byte file and show the success box. The press on Close
// does not close the dialog.
TEST_F(AbortDuringRun, NoGoesOnAndTheClickHasNoOtherEffect) {
    Start(IDNO);
    ASSERT_EQ(2u, NativeBoxes().size());
    EXPECT_EQ("1 file(s) unzipped successfully", NativeBoxes()[1].text);
    EXPECT_EQ(400000u, ReadFileBytes(HostPath("C:\\Out\\big.bin")).size());
    EXPECT_TRUE(OnlyDialog().closedUnscripted);
}

// What the dialog looks like at a chosen pump of the extraction.
struct RunMoment {
    // Filled by the pump hook at each pump, so after the run it holds what the last pump saw.
    bool seen = false;
    bool meterVisible = false, statusVisible = false;
    std::string status;
    // The number of live timers at that pump; 1 means the meter timer was still waiting.
    int timers = 0;
};

class MeterTiming : public MainDialog {
protected:
    // The dialog as the last pump of the run saw it.
    RunMoment Watch(size_t archiveSize, DWORD clockStep, const std::vector<std::string>& options = {}) {
        std::vector<std::string> all = {"--folder", "C:\\Out"};
        all.insert(all.end(), options.begin(), options.end());
        Install(BigArchive(archiveSize), all);
        NativeSetPeekClockStep(clockStep);
        RunMoment moment;
        NativeSetPumpHook([&moment](int) {
            HWND dialog = NativeInnermostDialog();
            moment.seen = true;
            moment.meterVisible = Shoot(dialog, IDC_METER).info.visible;
            ControlShot status = Shoot(dialog, IDC_STATUS);
            moment.statusVisible = status.info.visible;
            moment.status = status.info.text;
            moment.timers = NativeLiveTimerCount();
        });
        NativeQueueDialogEvent(NativeCommand(IDOK));
        EXPECT_EQ(0, Run());
        EXPECT_TRUE(moment.seen);
        return moment;
    }
};

// A 600000-byte archive shows the meter from the start without arming a timer, so the status line
// is hidden.
TEST_F(MeterTiming, LargeArchiveShowsTheMeterAtOnce) {
    RunMoment m = Watch(600000, 0);
    EXPECT_TRUE(m.meterVisible);
    EXPECT_FALSE(m.statusVisible);
    EXPECT_EQ(0, m.timers);
}

// With the clock stopped, the 200000-byte run keeps the status line with the entry name, and its
// timer stays alive to the last pump.
TEST_F(MeterTiming, SmallArchiveWaitsForTheTimer) {
    RunMoment m = Watch(200000, 0);
    EXPECT_FALSE(m.meterVisible);
    EXPECT_TRUE(m.statusVisible);
    EXPECT_EQ("Unzipping big.bin", m.status);
    EXPECT_EQ(1, m.timers);
}

// Checked against a third: 65536 is below 200000 / 3 = 66666, so the tick shows the meter and the
// timer is gone.
TEST_F(MeterTiming, FirstTickEarlyInTheRunShowsTheMeter) {
    // The clock passes 500 ms at the first pump, after 65536 of 200000 bytes.
    RunMoment m = Watch(200000, 600);
    EXPECT_TRUE(m.meterVisible);
    EXPECT_FALSE(m.statusVisible);
    EXPECT_EQ(0, m.timers);
}

// 2000 is a third of 6000, and 4096 is past it, so the meter stays hidden. The timer is still
// ended by that first tick.
TEST_F(MeterTiming, FirstTickAfterAThirdKeepsTheStatusLine) {
    // The one write counts 4096 of 6000 bytes, past a third when the first
    // tick is handled.
    RunMoment m = Watch(6000, 600);
    EXPECT_FALSE(m.meterVisible);
    EXPECT_TRUE(m.statusVisible);
    EXPECT_EQ("Unzipping big.bin", m.status);
    EXPECT_EQ(0, m.timers);
}

// The abort question is open when a meter tick arrives. That tick neither shows the meter nor ends
// the timer, and neither does a tick with another id. The first tick after the question closes
// shows the meter.
TEST_F(MeterTiming, ATickWhileAQuestionIsOpenIsIgnored) {
    Install(BigArchive(500000), {"--folder", "C:\\Out"});
    NativeEvent click = NativeMessageTo(IDCANCEL, WM_LBUTTONDOWN);
    click.delay = 1;
    NativeQueuePumpEvent(click);
    RunMoment during, after;
    int answeredAtPeek = 0, peeks = 0;
    NativeSetBoxHandler([&](const BoxRecord& box) {
        if (box.text != "Abort unzip operation?") return 0;
        // Records which pump raised the question, so the pump hook can act on the pump right after
        // it.
        answeredAtPeek = peeks;
        HWND dialog = NativeInnermostDialog();
        SendMessageA(dialog, WM_TIMER, IDT_METER, 0);
        during.meterVisible = Shoot(dialog, IDC_METER).info.visible;
        during.timers = NativeLiveTimerCount();
        SendMessageA(dialog, WM_TIMER, IDT_METER + 1, 0);  // not the meter's
        after.timers = NativeLiveTimerCount();
        return IDNO;
    });
    NativeSetPumpHook([&](int peek) {
        peeks = peek;
        // The first pump after the question has closed.
        if (answeredAtPeek == 0 || peek != answeredAtPeek + 1) return;
        HWND dialog = NativeInnermostDialog();
        SendMessageA(dialog, WM_TIMER, IDT_METER, 0);
        after.meterVisible = Shoot(dialog, IDC_METER).info.visible;
    });
    NativeQueueDialogEvent(NativeCommand(IDOK));
    EXPECT_EQ(0, Run());
    EXPECT_FALSE(during.meterVisible);
    EXPECT_EQ(1, during.timers);
    EXPECT_EQ(1, after.timers);
    EXPECT_TRUE(after.meterVisible);
}

// The meter's state in the dialog, as the user would see it.
struct MeterLook {
    // meterShown and statusShown are read from the windows. meterVisibleFlag is
    // unzipState.meterVisible, which can differ from what is actually shown.
    bool meterShown = false, statusShown = false, meterVisibleFlag = false;
    int timers = 0;
    // -1 stands for not read yet. Both are replaced by the meter's replies to METER_GETPOS and
    // METER_GETRANGE.
    LRESULT position = -1, range = -1;
};

MeterLook LookAtMeter(HWND dialog) {
    MeterLook look;
    look.meterShown = Shoot(dialog, IDC_METER).info.visible;
    look.statusShown = Shoot(dialog, IDC_STATUS).info.visible;
    look.meterVisibleFlag = unzipState.meterVisible;
    look.timers = NativeLiveTimerCount();
    look.position = SendDlgItemMessageA(dialog, IDC_METER, METER_GETPOS, 0, 0);
    look.range = SendDlgItemMessageA(dialog, IDC_METER, METER_GETRANGE, 0, 0);
    return look;
}

// Back to the dialog as it opened: status line shown, meter hidden.
void ResetMeterLook(HWND dialog) {
    ShowWindow(GetDlgItem(dialog, IDC_STATUS), SW_SHOW);
    ShowWindow(GetDlgItem(dialog, IDC_METER), SW_HIDE);
    unzipState.meterVisible = false;
    unzipState.busy = false;
}

// The meter preparation of each Unzip, and the end of the run, in the open
// dialog: where the end record lies, a spanned set and a failed timer decide
// whether the meter shows at once or waits for the timer.
TEST_F(MainDialog, MeterPreparationAndTheEndOfARun) {
    Install(SmallArchive(), {"--folder", "C:\\Out"});
    const struct {
        const char* what;
        uint32_t endRecordOffset;
        bool spanned, timerFails, atOnce;
    } cases[] = {
        {"end record at 524,287", 524287, false, false, false},
        {"end record at 524,288", 524288, false, false, true},
        {"a small spanned set", 1000, true, false, true},
        {"SetTimer fails", 1000, false, true, true},
    };
    std::vector<MeterLook> prepared, ended;
    std::vector<bool> paintedFull;
    NativeQueueDialogEvent(NativeCall([&](HWND d) {
        HWND meter = GetDlgItem(d, IDC_METER);
        RECT client;
        GetClientRect(meter, &client);
        for (const auto& c : cases) {
            sfxConfig.endRecordOffset = c.endRecordOffset;
            sfxConfig.flags = c.spanned ? static_cast<uint32_t>(SFX_SPANNED) : 0u;
            // Makes the very next SetTimer call fail, counted from the calls made so far.
            if (c.timerFails) NativeFailCall(NATIVE_OP_TIMER, NativeCallCount(NATIVE_OP_TIMER) + 1);
            SendMessageA(meter, METER_SETPOS, 50, 0);
            SendMessageA(meter, METER_SETRANGE, 7, 0);
            // Set true before preparing to show that PrepareMeter recomputes the flag instead of
            // keeping it.
            unzipState.meterVisible = true;  // as a previous run may have left it
            PrepareMeter(d);
            prepared.push_back(LookAtMeter(d));
            NativeClearPaintLog();
            EndMeterRun(d);
            ended.push_back(LookAtMeter(d));
            // While it was still shown, the meter was painted full.
            bool full = false;
            for (const auto& r : NativePaintLog())
                if (r.kind == NATIVE_PAINT_TEXT && r.window == meter && r.rect.left == 0) full = r.rect.right == client.right;
            paintedFull.push_back(full);
            ResetMeterLook(d);
        }
    }));
    EXPECT_EQ(EXIT_CANCELLED, Run());
    ASSERT_EQ(std::size(cases), prepared.size());
    for (size_t i = 0; i < prepared.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const MeterLook& p = prepared[i];
        EXPECT_EQ(cases[i].atOnce, p.meterShown);
        EXPECT_EQ(!cases[i].atOnce, p.statusShown);
        EXPECT_EQ(cases[i].atOnce, p.meterVisibleFlag);
        EXPECT_EQ(cases[i].atOnce ? 0 : 1, p.timers);
        EXPECT_EQ(0, p.position);
        EXPECT_EQ(100, p.range);
        const MeterLook& e = ended[i];
        // Ending a run always hides the meter, kills the timer and leaves the position at 100.
        EXPECT_FALSE(e.meterShown);
        EXPECT_EQ(0, e.timers);
        EXPECT_EQ(100, e.position);
        EXPECT_EQ(cases[i].atOnce, e.meterVisibleFlag);  // kept until the next preparation
        EXPECT_EQ(!cases[i].atOnce, e.statusShown);      // a replaced status line stays hidden
        EXPECT_EQ(cases[i].atOnce, paintedFull[i] == true);
    }
}

// The first tick shows the meter only while less than a third of the total
// has been written, and only during a run.
TEST_F(MainDialog, FirstTickShowsTheMeterBeforeAThird) {
    Install(SmallArchive(), {"--folder", "C:\\Out"});
    const struct {
        uint32_t total, written;
        bool busy, shown;
    } cases[] = {
        {3000, 999, true, true},  {3000, 1000, true, false}, {3002, 1000, true, false},
        {3003, 1000, true, true}, {3000, 0, false, false},   {0, 0, true, false},
    };
    std::vector<MeterLook> looks;
    NativeQueueDialogEvent(NativeCall([&](HWND d) {
        for (const auto& c : cases) {
            sfxConfig.totalSize = c.total;
            unzipState.bytesWritten = c.written;
            unzipState.busy = c.busy;
            // The timer is armed again for each case, because every first tick ends it.
            meterTimer = SetTimer(d, IDT_METER, METER_DELAY_MS, nullptr);
            // The dialog answers the meter tick with FALSE.
            EXPECT_EQ(FALSE, SendMessageA(d, WM_TIMER, IDT_METER, 0));
            looks.push_back(LookAtMeter(d));
            ResetMeterLook(d);
        }
    }));
    EXPECT_EQ(EXIT_CANCELLED, Run());
    ASSERT_EQ(std::size(cases), looks.size());
    for (size_t i = 0; i < looks.size(); ++i) {
        SCOPED_TRACE(std::to_string(cases[i].written) + " of " + std::to_string(cases[i].total));
        EXPECT_EQ(cases[i].shown, looks[i].meterShown);
        EXPECT_EQ(!cases[i].shown, looks[i].statusShown);
        EXPECT_EQ(cases[i].shown, looks[i].meterVisibleFlag);
        EXPECT_EQ(0, looks[i].timers);  // the first tick ends the timer either way
    }
}

// One entry encrypted with "pw", optionally followed by a plain entry, so a test can choose
// whether the last entry is encrypted.
zipw::Archive SecretArchive(bool lastPlain) {
    std::vector<zipw::Entry> entries = {{.name = "secret.txt", .data = "top secret\n", .password = "pw"}};
    if (lastPlain) entries.push_back({.name = "plain.txt", .data = "plain\n"});
    return zipw::Build(entries);
}

// Counts recorded dialogs titled CAPTION + " - Password", that is, each time the password prompt
// appeared.
int PromptsShown() {
    int prompts = 0;
    for (const auto& d : NativeDialogs()) prompts += d.title == std::string(CAPTION) + " - Password";
    return prompts;
}

// Cancel at the prompt: nothing extracted, nothing said, Unzip enabled
// again with Close the default; the next Unzip asks again.
TEST_F(MainDialog, CancelledPasswordPromptLeavesTheDialogReady) {
    // The first Unzip is cancelled at the prompt. The look then shows no status and a hidden
    // meter, and the second Unzip prompts again and extracts the one entry.
    Install(SecretArchive(false), {"--ask-password", "--folder", "C:\\Out"});
    Opened afterCancel;
    NativeQueueDialogEvent(NativeCommand(IDOK));
    NativeQueueDialogEvent(NativeCommand(IDCANCEL));  // in the prompt
    QueueLook(&afterCancel);
    NativeQueueDialogEvent(NativeCommand(IDOK));
    NativeQueueDialogEvent(NativeTypeText(IDC_PASSWORD, "pw"));
    NativeQueueDialogEvent(NativeCommand(IDOK));
    EXPECT_EQ(0, Run());
    EXPECT_TRUE(afterCancel.unzipEnabled);
    EXPECT_EQ(MAKELONG(IDCANCEL, DC_HASDEFID), afterCancel.defaultId);
    EXPECT_EQ(static_cast<DWORD>(BS_PUSHBUTTON), afterCancel.unzipStyle);
    EXPECT_EQ(static_cast<DWORD>(BS_DEFPUSHBUTTON), afterCancel.closeStyle);
    EXPECT_EQ("", afterCancel.status);
    EXPECT_FALSE(afterCancel.meterVisible);
    EXPECT_EQ(2, PromptsShown());
    ASSERT_EQ(1u, NativeBoxes().size());
    EXPECT_EQ("1 file(s) unzipped successfully", NativeBoxes()[0].text);
    EXPECT_EQ("top secret\n", ReadFileBytes(HostPath("C:\\Out\\secret.txt")));
    EXPECT_EQ(0, NativeLiveTimerCount());
}

// A second Unzip asks again only if the last entry of the first run was
// encrypted; otherwise it goes on with the password given before.
TEST_F(MainDialog, SecondUnzipAsksOnlyAfterAnEncryptedLastEntry) {
    // With a plain last entry, the second Unzip asks for no password and skips the typing events,
    // so only one prompt appears. NativeIgnoredEvents at 0 shows that every scripted event was
    // used.
    for (bool lastPlain : {true, false}) {
        SCOPED_TRACE(lastPlain ? "last entry plain" : "last entry encrypted");
        SetUp();
        Install(SecretArchive(lastPlain), {"--ask-password", "--overwrite", "--folder", "C:\\Out"});
        for (int unzip = 0; unzip < 2; ++unzip) {
            NativeQueueDialogEvent(NativeCommand(IDOK));
            if (unzip == 1 && lastPlain) continue;
            NativeQueueDialogEvent(NativeTypeText(IDC_PASSWORD, "pw"));
            NativeQueueDialogEvent(NativeCommand(IDOK));
        }
        EXPECT_EQ(0, Run());
        EXPECT_EQ(lastPlain ? 1 : 2, PromptsShown());
        ASSERT_EQ(2u, NativeBoxes().size());
        for (const BoxRecord& box : NativeBoxes()) {
            EXPECT_EQ(lastPlain ? "2 file(s) unzipped successfully" : "1 file(s) unzipped successfully", box.text);
        }
        EXPECT_EQ("top secret\n", ReadFileBytes(HostPath("C:\\Out\\secret.txt")));
        EXPECT_EQ(0, NativeIgnoredEvents());
    }
}

// A prompt that cannot be created (-1) goes on without a password: the
// encrypted entry then ends the run with "No password specified".
TEST_F(MainDialog, PromptThatCannotAppearGoesOnWithoutAPassword) {
    Install(SecretArchive(false), {"--ask-password", "--folder", "C:\\Out"});
    // The second dialog creation fails, and here that is the password prompt. The run goes on with
    // unzipState.password left null.
    NativeFailCall(NATIVE_OP_DIALOG, 2);  // the main dialog is the first
    NativeQueueDialogEvent(NativeCommand(IDOK));
    EXPECT_EQ(EXIT_FAILED, Run());
    ASSERT_EQ(1u, NativeBoxes().size());
    EXPECT_EQ("No password specified", NativeBoxes()[0].text);
    EXPECT_EQ(0, PromptsShown());
    EXPECT_EQ(1, OnlyDialog().result);
    EXPECT_FALSE(OnlyDialog().closedUnscripted);  // ended by the aborted run
    EXPECT_EQ(nullptr, unzipState.password);
}

// After a successful run its trap is disarmed: a failure outside an
// extraction (the prompt's template cannot be unpacked at the second Unzip)
// ends the program as the launch trap says, in the dialog, without teardown;
// it never resumes inside the finished run.
TEST_F(MainDialog, FailureAfterASuccessfulRunEndsTheProgram) {
    // The first Unzip succeeds. The scripted call then makes the next allocation fail, and the
    // second Unzip hits that failure while unpacking the prompt.
    Install(SecretArchive(false), {"--ask-password", "--overwrite", "--folder", "C:\\Out"});
    NativeQueueDialogEvent(NativeCommand(IDOK));
    NativeQueueDialogEvent(NativeTypeText(IDC_PASSWORD, "pw"));
    NativeQueueDialogEvent(NativeCommand(IDOK));
    // The failure is armed from inside the dialog so that the count includes every allocation made
    // up to that point.
    NativeQueueDialogEvent(NativeCall([](HWND) {
        NativeFailCall(NATIVE_OP_ALLOC, NativeCallCount(NATIVE_OP_ALLOC) + 1);
    }));
    NativeQueueDialogEvent(NativeCommand(IDOK));
    EXPECT_EQ(EXIT_FAILED, Run());
    ASSERT_EQ(2u, NativeBoxes().size());
    EXPECT_EQ("1 file(s) unzipped successfully", NativeBoxes()[0].text);
    EXPECT_EQ("no memory for resources", NativeBoxes()[1].text);
    EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONERROR), NativeBoxes()[1].type);
    // Only the prompt ended; the main dialog was still open when the program ended.
    ASSERT_EQ(1u, NativeDialogs().size());
    EXPECT_EQ(std::string(CAPTION) + " - Password", NativeDialogs()[0].title);
    EXPECT_EQ(0, NativePendingDialogEvents());
}

TEST_F(MainDialog, RunStartsTheRegisteredArchiverAndCloses) {
    // A registered command is started with the image path quoted and shown normally, and the
    // dialog then ends. Holding Shift, or having nothing registered, shows the box saying Morvek
    // was not found. A start result of 2 shows no box and leaves the dialog open.
    const char* key = "morvek\\shell\\open\\command";
    const struct {
        const char* what;
        const char* registered;  // null: none
        bool shift;
        UINT execResult;
        std::string command;     // "" : nothing started
        bool notFoundBox;
        bool ends;
    } cases[] = {
        {"registered", "C:\\Prog\\echoargs.exe \"%1\"", false, 33,
         "C:\\Prog\\echoargs.exe \"C:\\Apps\\SETUP.EXE\"", false, true},
        {"shift held", "C:\\Prog\\echoargs.exe \"%1\"", true, 33, "", true, false},
        {"not registered", nullptr, false, 33, "", true, false},
        {"start fails", "C:\\Prog\\missing.exe %1", false, 2, "C:\\Prog\\missing.exe \"C:\\Apps\\SETUP.EXE\"", false,
         false},
    };
    for (const auto& c : cases) {
        SetUp();
        NativeSetRegistryValue(key, c.registered);
        NativeSetKeyDown(VK_SHIFT, c.shift);
        // 33 is above 31, which the standard WinExec convention counts as success. 2 is treated as
        // failure.
        NativeSetWinExecResult(c.execResult);
        Install(SmallArchive(), {"--folder", "C:\\Out"});
        NativeQueueDialogEvent(NativeCommand(IDC_RUN_ARCHIVER));
        EXPECT_EQ(EXIT_CANCELLED, Run()) << c.what;
        if (c.command.empty()) {
            EXPECT_TRUE(NativeExecutions().empty()) << c.what;
        } else {
            ASSERT_EQ(1u, NativeExecutions().size()) << c.what;
            EXPECT_EQ(c.command, NativeExecutions()[0].commandLine) << c.what;
            EXPECT_EQ(static_cast<UINT>(SW_SHOWNORMAL), NativeExecutions()[0].show) << c.what;
        }
        if (c.notFoundBox) {
            ASSERT_EQ(1u, NativeBoxes().size()) << c.what;
            EXPECT_EQ(0u, NativeBoxes()[0].text.find(NOT_FOUND_START)) << c.what;
            EXPECT_EQ(static_cast<UINT>(MB_OK), NativeBoxes()[0].type) << c.what;
        } else {
            EXPECT_TRUE(NativeBoxes().empty()) << c.what;
        }
        EXPECT_EQ(!c.ends, OnlyDialog().closedUnscripted) << c.what;
        EXPECT_FALSE(Exists("C:\\Out\\hello.txt")) << c.what;
    }
}

TEST_F(MainDialog, HelpNamesTheFileAndAboutIsFixed) {
    // The long name is 249 characters. The help text stays within 499 characters and shows such a
    // name cut short, ending in "LLL...". About gives the same owned box each time.
    const std::string longName = std::string(245, 'L') + ".exe";
    for (const std::string& name : {std::string("SETUP.EXE"), longName}) {
        SetUp();
        Install(SmallArchive(), {"--folder", "C:\\Out"}, name);
        NativeQueueDialogEvent(NativeCommand(IDC_HELP_BUTTON));
        NativeQueueDialogEvent(NativeCommand(IDC_ABOUT));
        NativeQueueDialogEvent(NativeCommand(IDC_ABOUT));
        EXPECT_EQ(EXIT_CANCELLED, Run());
        ASSERT_EQ(3u, NativeBoxes().size());
        const BoxRecord& help = NativeBoxes()[0];
        EXPECT_EQ(static_cast<UINT>(MB_OK), help.type);
        EXPECT_EQ(CAPTION, help.caption);
        EXPECT_LE(help.text.size(), 499u);
        EXPECT_EQ("To unzip all files in ", help.text.substr(0, 22));
        EXPECT_NE(std::string::npos, help.text.find("like Morvek or PKUNZIP."));
        if (name.size() < 100) EXPECT_NE(std::string::npos, help.text.find(" SETUP.EXE press"));
        else EXPECT_NE(std::string::npos, help.text.find("LLL... press"));
        EXPECT_NE(std::string::npos, NativeBoxes()[1].text.find("Morvek Self-Extractor"));
        EXPECT_EQ(NativeBoxes()[1].text, NativeBoxes()[2].text);
        EXPECT_EQ(static_cast<UINT>(MB_OK), NativeBoxes()[1].type);
        EXPECT_NE(nullptr, NativeBoxes()[1].owner);
    }
}

TEST_F(MainDialog, BrowsePutsTheChosenFolderIntoTheEditBox) {
    Install(SmallArchive(), {"--folder", "C:\\Out"});
    Opened afterChoice, afterCancel;
    // The answers are used in order: the first browse picks C:\Chosen, and the second is cancelled
    // and leaves the edit box unchanged. After both, every shell item and allocator reference is
    // released with no bad frees.
    NativeQueueBrowseAnswer("C:\\Chosen");
    NativeQueueBrowseAnswer(nullptr);
    NativeQueueDialogEvent(NativeCommand(IDC_BROWSE));
    QueueLook(&afterChoice);
    NativeQueueDialogEvent(NativeCommand(IDC_BROWSE));
    QueueLook(&afterCancel);
    EXPECT_EQ(EXIT_CANCELLED, Run());
    EXPECT_EQ("C:\\Chosen", afterChoice.folder);
    EXPECT_EQ("C:\\Chosen", afterCancel.folder);
    ASSERT_EQ(2u, NativeBrowseCalls().size());
    EXPECT_EQ(afterChoice.dialog, NativeBrowseCalls()[0].owner);
    EXPECT_EQ("Unzip to Folder:", NativeBrowseCalls()[0].title);
    EXPECT_EQ(9u, NativeBrowseCalls()[0].flags);
    EXPECT_EQ(0, NativeShellItemsOutstanding());
    EXPECT_EQ(0, NativeShellMallocRefs());
    EXPECT_EQ(0, NativeShellBadFrees());
}

TEST_F(MainDialog, BrowseDoesNothingWithoutTheShellAllocator) {
    Install(SmallArchive(), {"--folder", "C:\\Out"});
    // When the shell allocator cannot be obtained, Browse opens no dialog and the folder stays at
    // its header value.
    NativeSetShellMallocFails(true);
    NativeQueueBrowseAnswer("C:\\Chosen");
    Opened after;
    NativeQueueDialogEvent(NativeCommand(IDC_BROWSE));
    QueueLook(&after);
    EXPECT_EQ(EXIT_CANCELLED, Run());
    EXPECT_TRUE(NativeBrowseCalls().empty());
    EXPECT_EQ("C:\\Out", after.folder);
}

}  // namespace

namespace {

// An existing hello.txt holding "old" shows that the overwrite box's state is read when Unzip is
// pressed. Clicked, the file is replaced without asking. Unticked, the existing-file question
// comes up and its No keeps "old".
TEST_F(MainDialog, OverwriteBoxIsReadAtUnzip) {
    for (bool checked : {true, false}) {
        SetUp();
        Install(SmallArchive(), {"--folder", "C:\\Out"});
        MakeFolder("Out");
        WriteFileBytes(HostPath("C:\\Out") + "/hello.txt", "old");
        if (checked) NativeQueueDialogEvent(NativeCommand(IDC_OVERWRITE));  // a click ticks it
        NativeQueueDialogEvent(NativeCommand(IDOK));
        NativeQueueAnswer(IDNO);  // keeps the old file if asked
        EXPECT_EQ(0, Run());
        ASSERT_FALSE(NativeBoxes().empty());
        bool asked = NativeBoxes()[0].text.find("already exists") != std::string::npos;
        EXPECT_EQ(!checked, asked);
        EXPECT_EQ(checked ? "hello, world\n" : "old", ReadFileBytes(HostPath("C:\\Out\\hello.txt")));
    }
}

// Under code page 932, launchState.cjkFont is set and applied to the intro and status controls,
// while the folder edit box keeps another font.
TEST_F(MainDialog, CjkFontReachesIntroAndStatusOnly) {
    NativeSetCodePage(932);
    Install(SmallArchive(), {"--folder", "C:\\Out"});
    HFONT intro = nullptr, status = nullptr, folder = nullptr;
    NativeQueueDialogEvent(NativeCall([&](HWND d) {
        intro = Shoot(d, IDC_INTRO_TEXT).info.font;
        status = Shoot(d, IDC_STATUS).info.font;
        folder = Shoot(d, IDC_FOLDER_EDIT).info.font;
    }));
    EXPECT_EQ(EXIT_CANCELLED, Run());
    ASSERT_NE(nullptr, launchState.cjkFont);
    EXPECT_EQ(launchState.cjkFont, intro);
    EXPECT_EQ(launchState.cjkFont, status);
    EXPECT_NE(launchState.cjkFont, folder);
}

}  // namespace
