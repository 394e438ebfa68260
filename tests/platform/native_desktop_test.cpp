// The scripted desktop: dialogs from in-memory templates, scripted user
// actions, message boxes, the pump's view of the queue, timers and painting.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "native_control.h"

namespace {

// A standard dialog template, written the way the resource compiler lays it out.
struct TemplateWriter {
    // Little-endian bytes in the DLGTEMPLATE and DLGITEMTEMPLATE layout that
    // DialogBoxIndirectParamA reads.
    std::vector<BYTE> bytes;
    void Word(WORD w) {
        bytes.push_back((BYTE)w);
        bytes.push_back((BYTE)(w >> 8));
    }
    void Dword(DWORD d) {
        Word((WORD)d);
        Word((WORD)(d >> 16));
    }
    void Text(const char* s) {
        // Each character becomes one 16-bit unit, zero-extended from its byte, followed by a 0
        // terminator.
        for (; *s; ++s) Word((BYTE)*s);
        Word(0);
    }
    // Pads to a four-byte boundary, where every item entry has to start.
    void Align() {
        while (bytes.size() % 4) bytes.push_back(0);
    }
    // Writes style, extended style 0, the item count, position 10,20 and size 200x100 in dialog
    // units, empty menu and class, the title, and a point size and face only when DS_SETFONT is
    // set; count is the number of Item calls that follow.
    void Header(DWORD style, WORD count, const char* title) {
        Dword(style);
        Dword(0);
        Word(count);
        Word(10), Word(20), Word(200), Word(100);
        Word(0);  // no menu
        Word(0);  // default class
        Text(title);
        if (style & DS_SETFONT) {
            Word(8);
            Text("MS Sans Serif");
        }
    }
    // A null className writes 0xFFFF and a predefined class atom (0x80 button, 0x81 edit, 0x82
    // static); then come the text and dataSize bytes of 0xA5 creation data, which the dialog
    // builder has to skip.
    void Item(DWORD style, WORD id, WORD atom, const char* className, const char* text, WORD dataSize = 0) {
        Align();
        Dword(style | WS_CHILD);
        Dword(0);
        Word(5), Word(5), Word(50), Word(14);
        Word(id);
        if (className) {
            Text(className);
        } else {
            Word(0xFFFF);
            Word(atom);
        }
        Text(text);
        Word(dataSize);
        for (WORD i = 0; i < dataSize; ++i) bytes.push_back(0xA5);
    }
};

const int ID_STATUS = 109, ID_FOLDER = 102, ID_OVERWRITE = 103, ID_METER = 201;

// Five items to match the header's count; the meter is the only one named by a class string, so it
// needs the Meter class SetUp registers.
std::vector<BYTE> MainTemplate() {
    TemplateWriter t;
    t.Header(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK, 5, "Sample");
    t.Item(WS_VISIBLE | SS_LEFT, ID_STATUS, 0x82, nullptr, "Status", 6);  // creation data is skipped
    t.Item(WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, ID_FOLDER, 0x81, nullptr, "C:\\start");
    t.Item(WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, ID_OVERWRITE, 0x80, nullptr, "Overwrite");
    t.Item(WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, 0x80, nullptr, "Unzip");
    t.Item(WS_VISIBLE, ID_METER, 0, "Meter", "");
    return t.bytes;
}

// Global because the window and dialog procedures are plain function pointers that cannot capture;
// SetUp resets it. controlsAtFont starts true so only the WM_SETFONT handler can make it false.
struct Seen {
    std::vector<UINT> messages;
    bool controlsAtFont = true;
    bool controlsAtInit = false;
    std::string folder;
    UINT overwrite = 0;
    int meterCreates = 0;
    int meterPaints = 0;
    int meterDestroys = 0;
} seen;

LRESULT MeterProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            ++seen.meterCreates;
            // The word at byte offset 2 of the class's four extra bytes; paint shows it as 77%,
            // and the window-word test reads the same 77 back.
            SetWindowWord(window, 2, 77);
            return 0;
        case WM_PAINT: {
            ++seen.meterPaints;
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(window, &ps);
            RECT r = ps.rcPaint;
            char text[8];
            // The %% escape yields "77%", the text the paint log must record.
            wsprintfA(text, "%d%%", GetWindowWord(window, 2));
            ExtTextOutA(dc, 1, 2, ETO_OPAQUE | ETO_CLIPPED, &r, text, (UINT)lstrlenA(text), nullptr);
            EndPaint(window, &ps);
            return 0;
        }
        case WM_DESTROY: ++seen.meterDestroys; return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

INT_PTR SampleProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    // Every message is recorded in arrival order, so the test can check that WM_SETFONT comes
    // first.
    seen.messages.push_back(message);
    switch (message) {
        case WM_SETFONT:
            if (GetDlgItem(dialog, ID_STATUS)) seen.controlsAtFont = true;
            else seen.controlsAtFont = false;
            return FALSE;
        case WM_INITDIALOG:
            seen.controlsAtInit = GetDlgItem(dialog, ID_STATUS) && GetDlgItem(dialog, ID_METER);
            // Limits the folder edit to 8 characters, so the typed "C:\destination" is kept as
            // "C:\desti".
            SendDlgItemMessageA(dialog, ID_FOLDER, EM_LIMITTEXT, 8, 0);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                char folder[64];
                GetDlgItemTextA(dialog, ID_FOLDER, folder, sizeof folder);
                seen.folder = folder;
                seen.overwrite = IsDlgButtonChecked(dialog, ID_OVERWRITE);
                // 42 becomes DialogBoxIndirectParamA's return value.
                EndDialog(dialog, 42);
                return TRUE;
            }
            return FALSE;
    }
    return FALSE;
}

class NativeDesktop : public ::testing::Test {
protected:
    // NativeReset clears what the last test left, classes included, so Meter is registered anew
    // each time with four extra window bytes.
    void SetUp() override {
        NativeReset();
        seen = Seen();
        WNDCLASSA meter{};
        meter.lpfnWndProc = MeterProc;
        meter.cbWndExtra = 4;
        meter.lpszClassName = "Meter";
        ASSERT_NE(0, RegisterClassA(&meter));
    }
    void TearDown() override { NativeReset(); }
};

TEST_F(NativeDesktop, BuildsTheDialogFromItsTemplateAndRunsTheScript) {
    std::vector<BYTE> bytes = MainTemplate();
    NativeQueueDialogEvent(NativeTypeText(ID_FOLDER, "C:\\destination"));  // longer than the limit of 8
    NativeQueueDialogEvent(NativeCommand(ID_OVERWRITE));
    NativeQueueDialogEvent(NativeCall([](HWND dialog) {
        NativeWindowInfo info;
        ASSERT_TRUE(NativeWindowInfoOf(GetDlgItem(dialog, ID_FOLDER), &info));
        EXPECT_EQ("Edit", info.className);
        EXPECT_EQ(8, info.textLimit);
        ASSERT_TRUE(NativeWindowInfoOf(GetDlgItem(dialog, IDOK), &info));
        EXPECT_EQ("Unzip", info.text);
        EXPECT_EQ((DWORD)BS_DEFPUSHBUTTON, info.style & BS_TYPEMASK);
        EXPECT_NE(nullptr, info.font);
        ASSERT_TRUE(NativeWindowInfoOf(dialog, &info));
        EXPECT_EQ("Sample", info.text);
        // 10,20 200x100 dialog units at 6x13 base units, with frame and caption
        EXPECT_EQ(15, info.rect.left);
        EXPECT_EQ(33, info.rect.top);
        EXPECT_EQ(321, info.rect.right);
        EXPECT_EQ(221, info.rect.bottom);
    }));
    NativeQueueDialogEvent(NativeCommand(IDOK));
    // The queued events run in order once the dialog is up: typing, the checkbox click, the
    // inspection call, then the OK click that ends it.
    INT_PTR result = DialogBoxIndirectParamA(GetModuleHandleA(nullptr), (LPCDLGTEMPLATEA)bytes.data(), nullptr,
                                             SampleProc, 0);
    EXPECT_EQ(42, result);
    EXPECT_EQ("C:\\desti", seen.folder);
    EXPECT_EQ((UINT)BST_CHECKED, seen.overwrite);
    ASSERT_GE(seen.messages.size(), 2u);
    EXPECT_EQ((UINT)WM_SETFONT, seen.messages[0]);  // sent before the controls exist
    EXPECT_FALSE(seen.controlsAtFont);
    EXPECT_TRUE(seen.controlsAtInit);
    EXPECT_EQ(1, seen.meterCreates);
    EXPECT_EQ(1, seen.meterPaints);
    EXPECT_EQ(1, seen.meterDestroys);
    // The meter was painted once, with the word its WM_CREATE stored.
    ASSERT_EQ(1u, NativePaintLog().size());
    EXPECT_EQ("77%", NativePaintLog()[0].text);
    EXPECT_EQ((UINT)(ETO_OPAQUE | ETO_CLIPPED), NativePaintLog()[0].options);
    ASSERT_EQ(1u, NativeDialogs().size());
    // Ending through EndDialog counts as scripted; afterwards no window, GDI object or ignored
    // event may remain.
    EXPECT_FALSE(NativeDialogs()[0].closedUnscripted);
    EXPECT_EQ(0, NativeLiveWindowCount());
    EXPECT_EQ(0, NativeLiveGdiObjects());
    EXPECT_EQ(0, NativeIgnoredEvents());
}

TEST_F(NativeDesktop, ClicksOnDisabledControlsDoNothing) {
    std::vector<BYTE> bytes = MainTemplate();
    NativeQueueDialogEvent(NativeCall([](HWND dialog) { EnableWindow(GetDlgItem(dialog, IDOK), FALSE); }));
    NativeQueueDialogEvent(NativeCommand(IDOK));
    // 1201 names no control, so this click is ignored as well, making the two ignored events
    // below.
    NativeQueueDialogEvent(NativeCommand(ID_METER + 1000));
    INT_PTR result = DialogBoxIndirectParamA(nullptr, (LPCDLGTEMPLATEA)bytes.data(), nullptr, SampleProc, 0);
    // Nothing ended the dialog: the loop closed it with IDCANCEL, which the
    // sample ignores, so it was given up.
    EXPECT_EQ(-1, result);
    EXPECT_EQ(2, NativeIgnoredEvents());
    ASSERT_EQ(1u, NativeDialogs().size());
    EXPECT_TRUE(NativeDialogs()[0].closedUnscripted);
    EXPECT_TRUE(NativeDialogs()[0].stuck);
}

TEST_F(NativeDesktop, FailsOnAnUnregisteredControlClass) {
    TemplateWriter t;
    t.Header(WS_POPUP, 1, "");
    t.Item(WS_VISIBLE, 5, 0, "NoSuchClass", "");
    // A control class that was never registered fails the whole dialog with -1, and any window
    // already created must be gone.
    EXPECT_EQ(-1, DialogBoxIndirectParamA(nullptr, (LPCDLGTEMPLATEA)t.bytes.data(), nullptr, SampleProc, 0));
    EXPECT_EQ(0, NativeLiveWindowCount());
}

TEST_F(NativeDesktop, MessageBoxesAreRecordedAndAnswered) {
    // With no queued answer a box gets its default button: OK here, then No from MB_DEFBUTTON2.
    EXPECT_EQ(IDOK, MessageBoxA(nullptr, "plain", "Caption", MB_OK));
    EXPECT_EQ(IDNO, MessageBoxA(nullptr, "q", "Caption", MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION));
    EXPECT_EQ(2, NativeUnscriptedBoxes());
    NativeQueueAnswer(IDYES);
    NativeQueueAnswer(IDRETRY);  // no such button on an OK/Cancel box
    EXPECT_EQ(IDYES, MessageBoxA(nullptr, "q", "Caption", MB_YESNO));
    // IDRETRY fits no button on an OK/Cancel box, so it is counted invalid and the box answers
    // IDOK.
    EXPECT_EQ(IDOK, MessageBoxA(nullptr, "q", "Caption", MB_OKCANCEL));
    EXPECT_EQ(1, NativeInvalidAnswers());
    ASSERT_EQ(4u, NativeBoxes().size());
    EXPECT_EQ((UINT)MB_ICONQUESTION, NativeBoxes()[1].Icon());
    EXPECT_EQ((UINT)MB_YESNO, NativeBoxes()[1].Buttons());
    EXPECT_TRUE(NativeBoxes()[2].scripted);
    // MB_DEFBUTTON3 picks the third button, Ignore; on a one-button box it falls back to OK.
    EXPECT_EQ(IDIGNORE, NativeDefaultAnswer(MB_ABORTRETRYIGNORE | MB_DEFBUTTON3));
    EXPECT_EQ(IDOK, NativeDefaultAnswer(MB_OK | MB_DEFBUTTON3));
}

TEST_F(NativeDesktop, ABoxIsTheLastActivePopupOfItsOwnerWhileItShows) {
    std::vector<BYTE> bytes = MainTemplate();
    // Static because the capture-less lambdas must convert to function pointers and cannot reach
    // locals.
    static HWND popupDuringBox;
    static HWND boxOwner;
    // The handler runs while the box shows, when the owner's last active popup must be the box,
    // not the dialog.
    NativeSetBoxHandler([](const BoxRecord& box) {
        popupDuringBox = GetLastActivePopup(box.owner);
        boxOwner = box.owner;
        return IDOK;
    });
    NativeQueueDialogEvent(NativeCall([](HWND dialog) {
        EXPECT_EQ(dialog, GetLastActivePopup(dialog));
        MessageBoxA(dialog, "owned", "Caption", MB_OK);
        EXPECT_NE(dialog, popupDuringBox);
        EXPECT_EQ(dialog, boxOwner);
        EXPECT_EQ(dialog, GetLastActivePopup(dialog));
        EndDialog(dialog, 1);
    }));
    EXPECT_EQ(1, DialogBoxIndirectParamA(nullptr, (LPCDLGTEMPLATEA)bytes.data(), nullptr, SampleProc, 0));
    ASSERT_EQ(1u, NativeBoxes().size());
}

TEST_F(NativeDesktop, ThePumpSeesScriptedInputTimersAndPaint) {
    std::vector<BYTE> bytes = MainTemplate();
    NativeQueueDialogEvent(NativeCall([](HWND dialog) {
        // Stands in for a long operation that pumps messages between writes.
        NativeQueuePumpEvent([] {
            NativeEvent e = NativeMessageTo(ID_METER, WM_LBUTTONDOWN);
            e.delay = 2;
            return e;
        }());
        ASSERT_EQ((UINT_PTR)69, SetTimer(dialog, 69, 500, nullptr));
        // Each PeekMessageA advances the clock by 200 ms, which is what brings the timer due.
        NativeSetPeekClockStep(200);
        HWND meter = GetDlgItem(dialog, ID_METER);
        InvalidateRect(meter, nullptr, FALSE);
        std::vector<UINT> got;
        for (int peek = 0; peek < 8; ++peek) {
            MSG msg;
            // An empty peek is recorded as 0, so the gaps in the timeline are checked too.
            if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                got.push_back(0);
                continue;
            }
            got.push_back(msg.message);
            DispatchMessageA(&msg);
        }
        // 200 ms pass per peek: the pending paint first, the click on the
        // third peek, the 500 ms timer at 800 ms and again 500 ms later.
        std::vector<UINT> want{WM_PAINT, 0, WM_LBUTTONDOWN, WM_TIMER, 0, 0, WM_TIMER, 0};
        EXPECT_EQ(want, got);
        // Killing the timer before ending lets the live timer count reach 0.
        KillTimer(dialog, 69);
        EndDialog(dialog, 3);
    }));
    EXPECT_EQ(3, DialogBoxIndirectParamA(nullptr, (LPCDLGTEMPLATEA)bytes.data(), nullptr, SampleProc, 0));
    EXPECT_EQ(0, NativeLiveTimerCount());
}

TEST_F(NativeDesktop, WindowWordsLiveInTheClassExtraBytes) {
    // Creating the window directly runs MeterProc's WM_CREATE, which stores 77.
    HWND meter = CreateWindowExA(0, "Meter", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, meter);
    EXPECT_EQ(77, GetWindowWord(meter, 2));
    // SetWindowWord returns the previous word.
    EXPECT_EQ(77, SetWindowWord(meter, 2, 5));
    EXPECT_EQ(5, GetWindowWord(meter, 2));
    EXPECT_EQ(0, GetWindowWord(meter, 4));  // past cbWndExtra
    EXPECT_EQ((DWORD)ERROR_INVALID_INDEX, GetLastError());
    // A name differing only in case counts as the registered Meter class, so registering again
    // returns 0; the class is static so it outlives the lambda.
    EXPECT_EQ(0, RegisterClassA([] {
                  static WNDCLASSA again{};
                  again.lpfnWndProc = MeterProc;
                  again.lpszClassName = "METER";
                  return &again;
              }()));
    // DestroyWindow sends WM_DESTROY, counted once.
    EXPECT_TRUE(DestroyWindow(meter));
    EXPECT_EQ(1, seen.meterDestroys);
}

}  // namespace
