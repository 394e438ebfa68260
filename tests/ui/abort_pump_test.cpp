// The abort pump over windows of the native desktop: what reaches a window,
// what asks the question, and what the answers do.
#include <string>
#include <vector>

#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "ui/abort_pump.h"
#include "ui/ui_fixture.h"

namespace {

std::vector<UINT> delivered;

// Records every message the pump dispatches to a test window, leaving out creation and destruction
// messages so that only what the pump delivered lands in delivered.
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_NCCREATE && message != WM_CREATE && message != WM_DESTROY) delivered.push_back(message);
    return DefWindowProcA(window, message, wParam, lParam);
}

// Builds a popup dialog with a direct child control, a grandchild under that control, and an
// unrelated popup. Setting the dialog as unzipState.ownerWindow makes it the window that the tests
// expect to own the question box, with clicks on its direct children asking that question.
class AbortPump : public UiFixture {
protected:
    // PrepareMessages runs before any window exists. The queue is then drained, so each test
    // starts with an empty delivered list and no leftover creation traffic.
    void SetUp() override {
        UiFixture::SetUp();
        PrepareMessages();
        delivered.clear();
        WNDCLASSA recording = {};
        recording.lpfnWndProc = RecordingProc;
        recording.lpszClassName = "Recording";
        RegisterClassA(&recording);
        dialog = Make(WS_POPUP | WS_VISIBLE, nullptr);
        control = Make(WS_CHILD | WS_VISIBLE, dialog);
        grandchild = Make(WS_CHILD | WS_VISIBLE, control);
        stranger = Make(WS_POPUP | WS_VISIBLE, nullptr);
        unzipState.ownerWindow = dialog;
        // A wait cursor is loaded here so that OtherWindowsAndOtherMessagesNeverAsk can count how
        // often the pump sets it.
        launchState.waitCursor = LoadCursorA(nullptr, IDC_WAIT);
        // Nothing pending from creation.
        while (PumpAndCheckAbort()) {
        }
        // The draining loop may itself have dispatched messages, so the record is cleared again
        // after it.
        delivered.clear();
    }

    HWND Make(DWORD style, HWND parent) {
        HWND w = CreateWindowExA(0, "Recording", "", style, 0, 0, 50, 20, parent, nullptr, nullptr, nullptr);
        EXPECT_NE(nullptr, w);
        return w;
    }

    HWND dialog, control, grandchild, stranger;
};

// Each case posts one press, queues a Yes answer and expects exactly one new box with the fixed
// text, CAPTION, the dialog as owner, and a default No button. The pump then returns true, and the
// press is swallowed instead of being dispatched.
TEST_F(AbortPump, ClickOnTheDialogOrAChildAsksAndYesAborts) {
    const struct {
        const char* what;
        HWND* target;
        UINT message;
    } cases[] = {
        {"click on a control", &control, WM_LBUTTONDOWN},
        {"click on the caption", &dialog, WM_NCLBUTTONDOWN},
        {"key press on the dialog", &dialog, WM_KEYDOWN},
        {"double click on a control", &control, WM_LBUTTONDBLCLK},
    };
    for (const auto& c : cases) {
        size_t boxesBefore = NativeBoxes().size();
        // target is a pointer to the fixture member, because the HWNDs are created only in SetUp,
        // after this table's addresses are taken.
        PostMessageA(*c.target, c.message, 0, 0);
        NativeQueueAnswer(IDYES);
        EXPECT_TRUE(PumpAndCheckAbort()) << c.what;
        ASSERT_EQ(boxesBefore + 1, NativeBoxes().size()) << c.what;
        const BoxRecord& box = NativeBoxes().back();
        EXPECT_EQ("Abort unzip operation?", box.text);
        EXPECT_EQ(CAPTION, box.caption);
        EXPECT_EQ(dialog, box.owner);
        EXPECT_EQ(static_cast<UINT>(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), box.type);
        EXPECT_TRUE(delivered.empty()) << c.what;  // the press itself never arrives
    }
}

// A No answer makes the pump return false after the single question without taking the button-up
// behind it. The next pump then dispatches that button-up normally.
TEST_F(AbortPump, NoGoesOnAndLeavesTheRestQueued) {
    PostMessageA(control, WM_LBUTTONDOWN, 0, 0);
    PostMessageA(control, WM_LBUTTONUP, 0, 0);
    NativeQueueAnswer(IDNO);
    EXPECT_FALSE(PumpAndCheckAbort());
    EXPECT_EQ(1u, NativeBoxes().size());
    EXPECT_TRUE(delivered.empty());
    // The next pump serves what stood behind the click.
    EXPECT_FALSE(PumpAndCheckAbort());
    EXPECT_EQ(std::vector<UINT>{WM_LBUTTONUP}, delivered);
}

// Of the seven posted messages, only the right click, the key release and the system key press are
// expected to be dispatched. The presses on the stranger and the grandchild, the character and the
// mouse move never reach a window proc, and none of them raises a box. The wait cursor is expected
// to be set exactly once over the whole pump.
TEST_F(AbortPump, OtherWindowsAndOtherMessagesNeverAsk) {
    PostMessageA(stranger, WM_LBUTTONDOWN, 0, 0);     // not the dialog's
    PostMessageA(grandchild, WM_LBUTTONDOWN, 0, 0);   // not a direct child
    PostMessageA(dialog, WM_CHAR, 'a', 0x001E0001);   // a plain character
    PostMessageA(control, WM_RBUTTONDOWN, 0, 0);
    PostMessageA(dialog, WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC01C0001u));
    PostMessageA(dialog, WM_SYSKEYDOWN, 'F', 0x20210001);
    PostMessageA(control, WM_MOUSEMOVE, 0, 0);
    EXPECT_FALSE(PumpAndCheckAbort());
    EXPECT_TRUE(NativeBoxes().empty());
    EXPECT_EQ((std::vector<UINT>{WM_RBUTTONDOWN, WM_KEYUP, WM_SYSKEYDOWN}), delivered);
    EXPECT_EQ(1, NativeSetCursorCalls(launchState.waitCursor));
}

// An empty queue returns false at once. A paint that comes from invalidation and not from a post
// is still dispatched as WM_PAINT.
TEST_F(AbortPump, ReturnsWhenTheQueueIsEmpty) {
    EXPECT_FALSE(PumpAndCheckAbort());
    EXPECT_TRUE(delivered.empty());
    InvalidateRect(control, nullptr, FALSE);
    EXPECT_FALSE(PumpAndCheckAbort());
    EXPECT_EQ(std::vector<UINT>{WM_PAINT}, delivered);
}

}  // namespace
