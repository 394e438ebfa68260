// MessageBoxA and MessageBoxW on the scripted desktop: every box is recorded and answered by
// the test's handler, its queued answers, or the box's default button.
#include <deque>
#include "native_internal.h"

namespace {

// Every box shown, in order, with the answer it got.
std::vector<BoxRecord> boxes;
// Answers consumed one per box, but only when the handler is absent or returns 0.
std::deque<int> answers;
std::function<int(const BoxRecord&)> handler;
// Boxes that got their default button because no valid answer was given.
int unscripted;
// Answers that did not match any button of their box.
int invalidAnswers;

// An answer is accepted only if it is one of the buttons of the box's type; an unknown type
// accepts none.
bool HasButton(UINT type, int answer) {
    switch (type & MB_TYPEMASK) {
        case MB_OK: return answer == IDOK;
        case MB_OKCANCEL: return answer == IDOK || answer == IDCANCEL;
        case MB_ABORTRETRYIGNORE: return answer == IDABORT || answer == IDRETRY || answer == IDIGNORE;
        case MB_YESNOCANCEL: return answer == IDYES || answer == IDNO || answer == IDCANCEL;
        case MB_YESNO: return answer == IDYES || answer == IDNO;
        case MB_RETRYCANCEL: return answer == IDRETRY || answer == IDCANCEL;
        case MB_CANCELTRYCONTINUE: return answer == IDCANCEL || answer == IDTRYAGAIN || answer == IDCONTINUE;
        default: return false;
    }
}

}  // namespace

int NativeDefaultAnswer(UINT type) {
    // Rows are MB_TYPEMASK values 0 to 6; columns are default-button indexes. For example,
    // MB_YESNO|MB_DEFBUTTON2 is row 4, column 1, which gives IDNO.
    static const int buttons[7][3] = {
        {IDOK, 0, 0},           {IDOK, IDCANCEL, 0},       {IDABORT, IDRETRY, IDIGNORE},
        {IDYES, IDNO, IDCANCEL}, {IDYES, IDNO, 0},          {IDRETRY, IDCANCEL, 0},
        {IDCANCEL, IDTRYAGAIN, IDCONTINUE},
    };
    UINT kind = type & MB_TYPEMASK;
    if (kind > 6) kind = 0;
    UINT index = (type & MB_DEFMASK) >> 8;
    // A default index that is past the row's buttons falls back to the first one:
    // MB_YESNO|MB_DEFBUTTON3 gives IDYES.
    if (index > 2 || buttons[kind][index] == 0) index = 0;
    return buttons[kind][index];
}

namespace {

int ShowBox(BoxRecord record) {
    HWND owner = record.owner;
    UINT type = record.type;
    HWND box = NativeNewBoxWindow();
    // The box is pushed before the handler and the queue are consulted and popped afterwards, so
    // the handler runs while it is open.
    NativePushPopup(box, owner);
    int answer = 0;
    if (handler) answer = handler(record);
    if (!answer && !answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    NativePopPopup();
    // An invalid answer counts both as invalid and as unscripted. For example, IDYES given to an
    // MB_OK box leaves both counters at 1 and returns IDOK.
    if (answer && !HasButton(type, answer)) {
        ++invalidAnswers;
        answer = 0;
    }
    record.scripted = answer != 0;
    if (!answer) {
        ++unscripted;
        answer = NativeDefaultAnswer(type);
    }
    record.answer = answer;
    boxes.push_back(record);
    return answer;
}

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    // A null text becomes an empty string and a null caption becomes "Error".
    BoxRecord record{text ? text : "", caption ? caption : "Error", type, owner, 0, false, NativeInnermostDialog(), ""};
    record.shown = NativeShownAnsi(record.text.c_str());
    return ShowBox(record);
}

// The box of a system without wide window calls shows UTF-16 as well.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    std::u16string wide = NativeWide(text);
    // The text is recorded in ANSI with '?' for characters that cannot be converted, and the last
    // field keeps the full UTF-8 form.
    BoxRecord record{NativeWideToAnsi(wide, false, nullptr, '?'), caption ? NativeUtf8(NativeWide(caption)) : "Error",
                     type, owner, 0, false, NativeInnermostDialog(), NativeUtf8(wide)};
    return ShowBox(record);
}

void NativeQueueAnswer(int answer) { answers.push_back(answer); }
void NativeSetBoxHandler(std::function<int(const BoxRecord&)> h) { handler = std::move(h); }
const std::vector<BoxRecord>& NativeBoxes() { return boxes; }
int NativeUnscriptedBoxes() { return unscripted; }
int NativeInvalidAnswers() { return invalidAnswers; }

BOOL MessageBeep(UINT) { return TRUE; }

void NativeResetBoxes() {
    boxes.clear();
    answers.clear();
    // The handler is cleared as well, so the next run starts unscripted.
    handler = nullptr;
    unscripted = 0;
    invalidAnswers = 0;
}
