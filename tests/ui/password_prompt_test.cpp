// The password prompt on the scripted desktop: what OK, an empty OK and Cancel
// leave in the password, the 254-byte cut, the code-page font, the placement,
// and each allocation that can fail.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "platform/posix/native_control.h"
#include "resources/packed_store.h"
#include "launch/memory_block.h"
#include "ui/password_prompt.h"

namespace {

// Every prompt in these tests gets a null owner.
const HWND OWNER = nullptr;

class PasswordPromptTest : public ::testing::Test {
protected:
    void SetUp() override {
        NativeReset();
        // The prompt is given the test's zeroed window buffer through the shared unzip state, and
        // entries count as encrypted so that AskPassword shows the dialog.
        unzipState.window = window_;
        unzipState.entryEncrypted = true;
    }
    void TearDown() override {
        // The password is wiped after each test, so its allocation does not carry over into the
        // next test's live-allocation counts.
        WipePassword();
        unzipState.window = nullptr;
        NativeReset();
    }

    // Queues typing `text` and pressing OK.
    static void TypeAndConfirm(const std::string& text) {
        NativeQueueDialogEvent(NativeTypeText(IDC_PASSWORD, text.c_str()));
        NativeQueueDialogEvent(NativeCommand(IDOK));
    }

    // A missing password reads as "(null)", which keeps every comparison a plain string check.
    std::string Password() const { return unzipState.password ? unzipState.password : "(null)"; }

    // Allocation calls that one unpacking of the template makes.
    static int AllocationsPerTemplate() {
        int before = NativeCallCount(NATIVE_OP_ALLOC);
        ReleaseBlock(UnpackPasswordTemplate());
        return NativeCallCount(NATIVE_OP_ALLOC) - before;
    }

    unsigned char window_[WINDOW_BUFFER_SIZE] = {};
};

TEST_F(PasswordPromptTest, NoPromptWhileNoEntryIsEncrypted) {
    unzipState.entryEncrypted = false;
    EXPECT_TRUE(AskPassword(OWNER));
    EXPECT_TRUE(NativeDialogs().empty());
    EXPECT_EQ(unzipState.password, nullptr);
}

TEST_F(PasswordPromptTest, OkStoresTheTypedBytes) {
    struct Case {
        const char* what;
        std::string typed;
        std::string stored;
    };
    // Typed bytes are stored as they are; more than 254 are cut to 254, and exactly 254 are kept
    // whole.
    const Case cases[] = {
        {"plain", "Open sesame", "Open sesame"},
        {"bytes above 127 unchanged", "p\xE4ss\xF6rd", "p\xE4ss\xF6rd"},
        {"300 characters are cut to 254", std::string(300, 'x'), std::string(254, 'x')},
        {"exactly 254 characters", std::string(253, 'y') + "z", std::string(253, 'y') + "z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TypeAndConfirm(c.typed);
        EXPECT_TRUE(AskPassword(OWNER));
        EXPECT_EQ(Password(), c.stored);
        // OK ends the dialog with result 1.
        EXPECT_EQ(NativeDialogs().back().result, 1);
        EXPECT_EQ(NativeDialogs().back().title, "Morvek Self-Extractor - Password");
    }
    // Each OK replaced the previous password; only the last one is held.
    int held = NativeLiveAllocations();
    InitKeys(unzipState.password);
    WipePassword();
    EXPECT_EQ(unzipState.password, nullptr);
    EXPECT_EQ(unzipState.keys.key0 | unzipState.keys.key1 | unzipState.keys.key2, 0u);
    EXPECT_EQ(NativeLiveAllocations(), held - 1);
    EXPECT_EQ(NativeLiveAllocations(), 0);
}

TEST_F(PasswordPromptTest, OnlyATextAndAPlainClickOnOkCloseIt) {
    HWND seen = nullptr;
    auto stillOpen = [&](HWND dialog) {
        EXPECT_EQ(NativeInnermostDialog(), dialog);
        EXPECT_EQ(unzipState.password, nullptr);
        seen = dialog;
    };
    // The scripted events run in order inside one dialog: an OK on an empty box, and WM_COMMAND
    // messages that carry notification code 1 for OK and Cancel, all leave it open with no
    // password, which stillOpen checks twice; only the final plain OK after typing closes it.
    NativeQueueDialogEvent(NativeCommand(IDOK));  // empty box: nothing happens
    NativeQueueDialogEvent(NativeCall(stillOpen));
    NativeQueueDialogEvent(NativeTypeText(IDC_PASSWORD, "typed"));
    // OK's id with a notification code is no command.
    NativeQueueDialogEvent(NativeMessageTo(0, WM_COMMAND, MAKEWPARAM(IDOK, 1), 0));
    NativeQueueDialogEvent(NativeMessageTo(0, WM_COMMAND, MAKEWPARAM(IDCANCEL, 1), 0));
    NativeQueueDialogEvent(NativeCall(stillOpen));
    NativeQueueDialogEvent(NativeCommand(IDOK));
    EXPECT_TRUE(AskPassword(OWNER));
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(Password(), "typed");
    // Only one dialog was shown and no message box was raised.
    EXPECT_EQ(NativeDialogs().size(), 1u);
    EXPECT_EQ(NativeBoxes().size(), 0u);
}

TEST_F(PasswordPromptTest, CancelKeepsThePreviousPassword) {
    TypeAndConfirm("first");
    ASSERT_TRUE(AskPassword(OWNER));
    NativeQueueDialogEvent(NativeTypeText(IDC_PASSWORD, "never taken"));
    NativeQueueDialogEvent(NativeCommand(IDCANCEL));
    EXPECT_FALSE(AskPassword(OWNER));
    EXPECT_EQ(Password(), "first");
    // Cancel ends the dialog with result 0, takes nothing of what was typed and raises no message
    // box.
    EXPECT_EQ(NativeDialogs().back().result, 0);
    EXPECT_TRUE(NativeBoxes().empty());
}

TEST_F(PasswordPromptTest, TheEditBoxHasTheFocusAndAloneTakesTheCodePageFont) {
    // A font created by the test stands for the code-page font; only its handle is compared.
    HFONT cjk = CreateFontA(14, 0, 0, 0, 0, 0, 0, 0, 128, 0, 0x12, 2, 2, "Helv");
    for (int inUse = 0; inUse <= 1; ++inUse) {
        SCOPED_TRACE(inUse ? "code page 932" : "code page 1252");
        launchState.cjkFontInUse = inUse;
        launchState.cjkFont = cjk;
        int checked = 0;
        NativeQueueDialogEvent(NativeCall([&](HWND dialog) {
            for (HWND child : NativeChildren(dialog)) {
                NativeWindowInfo info;
                ASSERT_TRUE(NativeWindowInfoOf(child, &info));
                bool isEdit = info.id == IDC_PASSWORD;
                // With the code-page font in use, only the password box gets it; otherwise no
                // control does.
                EXPECT_EQ(info.font == cjk, inUse && isEdit) << "control " << info.id;
                if (isEdit) {
                    EXPECT_EQ(NativeFocus(), child);
                }
                ++checked;
            }
        }));
        NativeQueueDialogEvent(NativeCommand(IDCANCEL));
        AskPassword(OWNER);
        // Each run visits the dialog's four child controls.
        EXPECT_EQ(checked, 4);
    }
    launchState.cjkFont = nullptr;
    DeleteObject(cjk);
}

TEST_F(PasswordPromptTest, TheDialogIsCentredOnTheScreen) {
    // The expected position is never clamped: on the smallest screen (width - dialog width) / 2 is
    // negative, and on 801 by 601 the halves truncate.
    const int screens[][2] = {{1024, 768}, {801, 601}, {100, 60}};  // the last is smaller than the dialog
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen[0]);
        NativeSetScreenSize(screen[0], screen[1]);
        RECT frame{};
        NativeQueueDialogEvent(NativeCall([&](HWND dialog) {
            NativeWindowInfo info;
            ASSERT_TRUE(NativeWindowInfoOf(dialog, &info));
            frame = info.rect;
        }));
        NativeQueueDialogEvent(NativeCommand(IDCANCEL));
        AskPassword(OWNER);
        int width = frame.right - frame.left;
        int height = frame.bottom - frame.top;
        ASSERT_GT(width, 0);
        EXPECT_EQ(frame.left, (screen[0] - width) / 2);
        EXPECT_EQ(frame.top, (screen[1] - height) / 2);
    }
}

TEST_F(PasswordPromptTest, WithoutMemoryForTheTemplateBlockNothingIsShown) {
    TypeAndConfirm("kept");
    ASSERT_TRUE(AskPassword(OWNER));
    int live = NativeLiveAllocations();
    int perTemplate = AllocationsPerTemplate();
    // The failure is aimed at the allocation right after one template unpacking; the unpacked
    // template is then released, and AskPassword returns false without showing a dialog.
    NativeFailCall(NATIVE_OP_ALLOC, NativeCallCount(NATIVE_OP_ALLOC) + perTemplate + 1);
    EXPECT_FALSE(AskPassword(OWNER));
    // Only the earlier dialog was shown, and the earlier password survives.
    EXPECT_EQ(NativeDialogs().size(), 1u);
    EXPECT_EQ(Password(), "kept");
    EXPECT_EQ(NativeLiveAllocations(), live);  // the unpacked template was released
}

TEST_F(PasswordPromptTest, WithoutMemoryForThePasswordTheDialogStaysOpen) {
    TypeAndConfirm("old");
    ASSERT_TRUE(AskPassword(OWNER));
    // Inside the open dialog, the next allocation is made to fail; that is the allocation OK makes
    // for the new password.
    NativeQueueDialogEvent(NativeCall([](HWND) {
        NativeFailCall(NATIVE_OP_ALLOC, NativeCallCount(NATIVE_OP_ALLOC) + 1);
    }));
    TypeAndConfirm("new");
    // After the failed OK the dialog is still the innermost one, so the queued Cancel is what
    // closes it.
    NativeQueueDialogEvent(NativeCall([](HWND dialog) { EXPECT_EQ(NativeInnermostDialog(), dialog); }));
    NativeQueueDialogEvent(NativeCommand(IDCANCEL));
    EXPECT_FALSE(AskPassword(OWNER));
    EXPECT_EQ(unzipState.password, nullptr);  // the old one went before the allocation
    EXPECT_TRUE(NativeBoxes().empty());
    EXPECT_EQ(NativeLiveAllocations(), 0);
}

// The dialog cannot be created: -1 counts as going on, with no password.
TEST_F(PasswordPromptTest, ADialogThatCannotBeCreatedGoesOn) {
    NativeFailCall(NATIVE_OP_DIALOG, 1);
    // A dialog that cannot be created still answers true, with no dialog, no password, no message
    // box and no allocation left.
    EXPECT_TRUE(AskPassword(OWNER));
    EXPECT_TRUE(NativeDialogs().empty());
    EXPECT_EQ(unzipState.password, nullptr);
    EXPECT_TRUE(NativeBoxes().empty());
    EXPECT_EQ(NativeLiveAllocations(), 0);
}

TEST_F(PasswordPromptTest, WithoutMemoryForTheUnpackedTemplateTheRunEnds) {
    // The first allocation, the unpacking itself, fails: an error box is shown and the run exits
    // with code 0 before any dialog; the value 99 only proves that the exit code was written.
    NativeFailCall(NATIVE_OP_ALLOC, NativeCallCount(NATIVE_OP_ALLOC) + 1);
    UINT exitCode = 99;
    EXPECT_TRUE(NativeCatchExit([] { AskPassword(OWNER); }, &exitCode));
    EXPECT_EQ(exitCode, 0u);
    ASSERT_EQ(NativeBoxes().size(), 1u);
    EXPECT_EQ(NativeBoxes()[0].text, "no memory for resources");
    EXPECT_EQ(NativeBoxes()[0].Icon(), (UINT)MB_ICONERROR);
    EXPECT_TRUE(NativeDialogs().empty());
}

}  // namespace
