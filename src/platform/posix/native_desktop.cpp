// The scripted desktop: windows as records, dialogs built from in-memory
// templates, a posted-message queue with a virtual clock for timers, and the
// modal loop that feeds scripted user actions to the innermost dialog.
#include <string.h>
#include <deque>
#include <map>
#include "native_internal.h"

namespace {

// Deliver routes messages by kind. KIND_CUSTOM goes to the class procedure and KIND_DIALOG to
// DialogMessage. KIND_BOX swallows everything, and the rest go to ControlMessage. KIND_OTHER holds
// ListBox, ComboBox and ScrollBar, which get only ControlMessage's generic text and font handling.
enum WindowKind { KIND_DIALOG, KIND_BUTTON, KIND_EDIT, KIND_STATIC, KIND_CUSTOM, KIND_BOX, KIND_OTHER };

// One record per live window, held by value in `windows` under its handle. A pointer to it dies
// when that map entry is erased, so code that delivers a message looks the window up again before
// touching it.
struct Window {
    HWND handle;
    // Only windows with WS_CHILD get a parent, and other windows keep their creator in owner.
    // GetParent, GetWindowLongPtrA and NativeWindowInfoOf pick between the two by that style bit.
    HWND parent;  // for children
    HWND owner;   // for popups
    WindowKind kind;
    int id;
    std::string className;
    // Every WM_SETTEXT handler here overwrites this and clears hasWideText, so the wide form lasts
    // only until the next ANSI set.
    std::string text;     // as the ANSI calls see it
    // Set by SetWindowTextW: the text itself, in UTF-8, until the next
    // WM_SETTEXT of the ANSI calls.
    std::string wideText;
    // When set, NativeWindowInfoOf reports wideText as the shown text. Otherwise it passes the
    // ANSI text through NativeShownAnsi.
    bool hasWideText;
    DWORD style;
    DWORD exStyle;
    // A BST_ value for buttons. BM_GETSTATE returns it too, without any pushed or focus bits.
    int check;
    HFONT font;
    // NewWindow starts it at 30000, and EM_LIMITTEXT with 0 sets 0x7FFFFFFE. WM_CHAR stops at it,
    // and TypeText cuts typed text to it.
    int textLimit;
    // ScreenRect turns a child's rect into screen coordinates by adding each parent's position and
    // client inset in turn.
    RECT rect;  // children: in the parent's client coordinates; popups: on the screen
    // For a captioned modal dialog this is {3, 22, 3, 3}: the frame on every side, plus the
    // caption above the client area.
    RECT frame; // popups: client area inset (left, top, right, bottom)
    DLGPROC dialogProc;
    WNDPROC windowProc;
    // The class's cbWndExtra bytes, zeroed at creation. GetWindowWord and GetWindowLongPtrA read
    // them little-endian.
    std::vector<BYTE> extra;
    LONG_PTR userData;
    // The DWL_MSGRESULT value. DialogMessage returns it when the procedure handles a message whose
    // real result does not travel in the procedure's return value.
    LONG_PTR messageResult;
    // EndDialog sets this, and so do DestroyWindow on a running modal dialog and RunLoop when the
    // dialog is stuck. RunLoop checks it at the top of each turn.
    bool ended;
    INT_PTR result;
    // Set by DM_SETDEFID. Zero means none, so DM_GETDEFID answers 0 and Enter falls back to IDOK.
    int defaultId;
    // RunLoop, PeekMessageA and UpdateWindow look for this flag. BeginPaint clears it, and reports
    // eraseOnPaint as fErase before clearing that too.
    bool needsPaint;
    bool eraseOnPaint;
    // These two are copied into the NativeDialogRecord when DialogBoxIndirectParamA finishes.
    bool closedUnscripted;
    bool stuck;
};

// The stored WNDCLASSA has its name pointer cleared, so no stored pointer refers to the caller's
// string. The name is kept in its original case in `name`, and the map key is the upper-case form.
struct WindowClass {
    WNDCLASSA info;
    std::string name;
};

// due is an absolute tick on the virtual clock. Comparisons use the signed 32-bit difference so
// they still hold across DWORD wraparound. With due 5 and clock 0xFFFFFFFB, the difference is 10,
// so the timer is not yet due.
struct Timer {
    HWND window;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
    DWORD due;
};

// An entry on the stack that GetLastActivePopup searches from the newest end. Dialogs are pushed
// by DialogBoxIndirectParamA; NativePushPopup is also a public entry.
struct Popup {
    HWND window;
    HWND owner;
};

// Each timer tick dispatched with no posted message or scripted event in between counts toward
// this. At 64 the loop stops firing timers and closes the dialog as unscripted, so a dialog whose
// timer keeps re-arming cannot loop forever.
const int IDLE_TIMER_LIMIT = 64;  // timer ticks with nothing else happening before the loop gives up
// GetSystemMetrics reports the same frame and caption sizes that CreateFromTemplate uses, so
// layout code in the stub agrees with the emulated frames.
const LONG DIALOG_FRAME = 3;
const LONG CAPTION_HEIGHT = 19;

// A std::map, so iteration runs in handle order. Handles only grow until NativeResetDesktop, so
// that is also creation order. ControlOf, FirstTabStop and WindowNeedingPaint therefore pick the
// earliest-created match.
std::map<uintptr_t, Window> windows;
// Each new window takes this value and then advances it by 0x10, so within one reset no handle is
// reused.
uintptr_t nextWindow = 0x10020;
// Keyed by Upper of the name, so registration and lookup ignore ASCII case.
std::map<std::string, WindowClass> classes;  // upper-case names
std::vector<Timer> timers;
// Timers set with a null window get ids from this counter, one after another, whatever id the
// caller passed.
UINT_PTR nextTimerId = 0x7000;
// FIFO order. TakePosted returns the first message that matches its filter, which need not be the
// front.
std::deque<MSG> posted;
std::vector<Popup> popups;
// A stack of modal dialogs; the back is the innermost one that scripted events and
// NativeInnermostDialog target.
std::vector<HWND> runningDialogs;
std::vector<NativeDialogRecord> dialogRecords;
// RunLoop consumes one of these per idle step. PeekMessageA drains pumpEvents below.
std::deque<NativeEvent> dialogEvents;
std::deque<NativeEvent> pumpEvents;
std::function<void(int)> pumpHook;
// Counts every PeekMessageA since the last reset; the pump hook receives it.
int peekCount;
// Virtual milliseconds added to the clock on each PeekMessageA, before anything is looked at.
DWORD peekClockStep;
HWND focusWindow;
HWND activeWindow;
HCURSOR currentCursor;
// SetCursor calls per cursor value, read back by NativeSetCursorCalls.
std::map<uintptr_t, int> cursorCalls;
int screenWidth = 1024;
int screenHeight = 768;
int ignoredEvents;

// Only ASCII a-z are raised, so bytes above 0x7F stay as they are. Two class names that differ
// only there remain distinct.
std::string Upper(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return out;
}

// A null handle yields null without a lookup. The pointer returned points into the map and is
// valid only until that entry is erased.
Window* Find(HWND handle) {
    if (!handle) return nullptr;
    auto it = windows.find((uintptr_t)handle);
    return it == windows.end() ? nullptr : &it->second;
}

// Used by API entry points, so a stale or unknown handle also sets ERROR_INVALID_WINDOW_HANDLE as
// the call fails.
Window* FindOrFail(HWND handle) {
    Window* w = Find(handle);
    if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// Walks the parent fields only, so owners of popups are not followed. A window counts as its own
// descendant.
bool IsDescendant(HWND window, HWND ancestor) {
    for (Window* w = Find(window); w; w = Find(w->parent))
        if (w->handle == ancestor) return true;
    return false;
}

// The record is value-initialised, so style, procedures, check and flags start at zero. Only the
// text limit gets a nonzero default.
Window* NewWindow(WindowKind kind) {
    Window w{};
    w.handle = (HWND)nextWindow;
    nextWindow += 0x10;
    w.kind = kind;
    w.textLimit = 30000;
    auto& stored = windows[(uintptr_t)w.handle];
    stored = w;
    return &stored;
}

// Recursive over parents. A dialog at (100, 50) with frame {3, 22, 3, 3} and a child at (10, 10,
// 60, 30) puts the child at (113, 82, 163, 102) on the screen. A popup's rect is already in screen
// coordinates and is returned unchanged.
RECT ScreenRect(const Window* w) {
    RECT r = w->rect;
    if (w->style & WS_CHILD) {
        if (const Window* p = Find(w->parent)) {
            RECT pr = ScreenRect(p);
            LONG dx = pr.left + p->frame.left, dy = pr.top + p->frame.top;
            r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
        }
    }
    return r;
}

// Code units of a template's UTF-16 strings in the ANSI code page: Latin-1
// directly, the few 1252 letters above U+00FF by table, anything else '?'.
char AnsiOf(WORD unit) {
    static const WORD extras[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
                                    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
    // ASCII and 0xA0 to 0xFF map to the byte of the same value. Units from 0x80 to 0x9F and
    // anything above 0xFF fall through to the table search.
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return (char)unit;
    // Position i of the table gives byte 0x80 + i. Zero entries never match, because unit 0 has
    // already returned above.
    for (int i = 0; i < 32; ++i)
        if (extras[i] == unit) return (char)(0x80 + i);
    return '?';
}

// Byte-wise reading of the template: it need not be aligned in memory.
struct TemplateReader {
    // at is a byte offset from the start of the template, and every read advances it.
    const BYTE* base;
    size_t at;
    WORD Word() {
        // Assembled byte by byte as little-endian, so the template needs no alignment in memory.
        WORD v = (WORD)(base[at] | (base[at + 1] << 8));
        at += 2;
        return v;
    }
    DWORD Dword() {
        // The low word is read in its own statement so it is always taken before the high word.
        // Two calls in one expression would leave that order unspecified.
        DWORD lo = Word();
        return lo | ((DWORD)Word() << 16);
    }
    std::string String() {
        // Consumes the terminating zero unit as well. Each unit goes through AnsiOf, so characters
        // outside the code page come out as '?'.
        std::string s;
        while (WORD unit = Word()) s += AnsiOf(unit);
        return s;
    }
    // A name or an ordinal: 0 none, 0xFFFF then the ordinal, else a string.
    std::string NameOrOrdinal(WORD* ordinal) {
        *ordinal = 0;
        // Peeks at the first word without advancing, so that String can read it as the first
        // character of a name.
        WORD first = (WORD)(base[at] | (base[at + 1] << 8));
        if (first == 0) {
            at += 2;
            return "";
        }
        if (first == 0xFFFF) {
            at += 2;
            *ordinal = Word();
            return "";
        }
        return String();
    }
    // Rounds up to the next multiple of four from the start of the template: an offset of 22
    // becomes 24, and 24 stays 24.
    void AlignDword() { at = (at + 3) & ~(size_t)3; }
};

// Compares case-insensitively. Every other name yields KIND_OTHER, which Create accepts only for
// LISTBOX, COMBOBOX and SCROLLBAR.
WindowKind KindOfClass(const std::string& className) {
    std::string c = Upper(className);
    if (c == "BUTTON") return KIND_BUTTON;
    if (c == "EDIT") return KIND_EDIT;
    if (c == "STATIC") return KIND_STATIC;
    return KIND_OTHER;
}

// The predefined class atoms of the dialog template format. Any other atom becomes a name such as
// "#134", which Create rejects unless a class of exactly that name was registered.
std::string ClassOfAtom(WORD atom) {
    switch (atom) {
        case 0x80: return "Button";
        case 0x81: return "Edit";
        case 0x82: return "Static";
        case 0x83: return "ListBox";
        case 0x84: return "ScrollBar";
        case 0x85: return "ComboBox";
        default: return "#" + std::to_string(atom);
    }
}

// Copies at most size - 1 bytes and always terminates the result. For example, "Install" with size
// 4 gives "Ins" and a count of 3. A null buffer or a size of 0 writes nothing and reports 0.
void CopyText(const std::string& text, LPSTR buffer, WPARAM size, LRESULT* copied) {
    *copied = 0;
    if (!buffer || size == 0) return;
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    *copied = (LRESULT)n;
}

LRESULT Deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void Notify(Window* control, WORD code) {
    // The parent hears the control id in the low word and the notification code in the high word,
    // with the control's handle as lParam. A control with no parent reaches no one, since Deliver
    // ignores a null handle.
    HWND parent = control->parent;
    HWND handle = control->handle;
    int id = control->id;
    Deliver(parent, WM_COMMAND, MAKEWPARAM(id, code), (LPARAM)handle);
}

// What the system's own control classes do with the messages the stub sends.
LRESULT ControlMessage(Window* w, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT copied;
    switch (message) {
        case WM_SETTEXT:
            // A null lParam clears the text. Any ANSI set drops the wide form, so the user then
            // sees the ANSI text.
            w->text = lParam ? (const char*)lParam : "";
            w->hasWideText = false;
            return TRUE;
        case WM_GETTEXT:
            CopyText(w->text, (LPSTR)lParam, wParam, &copied);
            return copied;
        case WM_GETTEXTLENGTH: return (LRESULT)w->text.size();
        case WM_SETFONT: w->font = (HFONT)wParam; return 0;
        case WM_GETFONT: return (LRESULT)w->font;
        case WM_GETDLGCODE:
            if (w->kind == KIND_BUTTON)
                return DLGC_BUTTON | ((w->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
            if (w->kind == KIND_EDIT) return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
            if (w->kind == KIND_STATIC) return DLGC_STATIC;
            return 0;
        case BM_GETCHECK: return w->kind == KIND_BUTTON ? w->check : 0;
        case BM_SETCHECK:
            if (w->kind == KIND_BUTTON) w->check = (int)wParam;
            return 0;
        case BM_GETSTATE: return w->kind == KIND_BUTTON ? w->check : 0;
        case BM_SETSTYLE:
            // Keeps the high 16 style bits and replaces the button style in the low word. A
            // nonzero lParam, the redraw flag, only marks the control for painting.
            if (w->kind == KIND_BUTTON) w->style = (w->style & 0xFFFF0000u) | LOWORD(wParam);
            if (lParam) w->needsPaint = true;
            return 0;
        case EM_LIMITTEXT:
            // A limit of 0 means the largest limit, not zero characters.
            if (w->kind == KIND_EDIT) w->textLimit = wParam ? (int)wParam : 0x7FFFFFFE;
            return 0;
        case WM_CHAR:
            // Characters below the space, such as backspace and Enter, change nothing. Each
            // accepted character raises its own EN_CHANGE, unlike TypeText, which raises one for
            // the whole text.
            if (w->kind == KIND_EDIT && wParam >= 0x20 && (int)w->text.size() < w->textLimit) {
                w->text += (char)wParam;
                Notify(w, EN_CHANGE);
            }
            return 0;
        default: return 0;
    }
}

// What the dialog manager does when the dialog procedure returns FALSE. DefDlgProcA calls it
// directly as well.
LRESULT DefaultDialogMessage(Window* w, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT copied;
    switch (message) {
        case WM_SETFONT: w->font = (HFONT)wParam; return 0;
        case WM_GETFONT: return (LRESULT)w->font;
        case DM_SETDEFID: w->defaultId = (int)wParam; return TRUE;
        // Packs the id into the low word and DC_HASDEFID into the high word. With no default set
        // it answers 0, and DialogKey then uses IDOK.
        case DM_GETDEFID: return w->defaultId ? MAKELRESULT(w->defaultId, DC_HASDEFID) : 0;
        case WM_SETTEXT:
            w->text = lParam ? (const char*)lParam : "";
            w->hasWideText = false;
            return TRUE;
        case WM_GETTEXT:
            CopyText(w->text, (LPSTR)lParam, wParam, &copied);
            return copied;
        case WM_GETTEXTLENGTH: return (LRESULT)w->text.size();
        // The command is posted rather than sent, so it reaches the procedure through the loop
        // after what is already queued. lParam is the cancel button, or null when there is none.
        case WM_CLOSE: PostMessageA(w->handle, WM_COMMAND, IDCANCEL, (LPARAM)GetDlgItem(w->handle, IDCANCEL)); return 0;
        case WM_ERASEBKGND: return TRUE;
        default: return 0;
    }
}

LRESULT DialogMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(handle);
    // The procedure sees every message first. A dialog with no procedure gets only the default
    // handling.
    INT_PTR handled = w->dialogProc ? w->dialogProc(handle, message, wParam, lParam) : 0;
    // The procedure may have ended or destroyed the dialog, and that erases its record, so the old
    // pointer cannot be trusted.
    w = Find(handle);  // the procedure may have destroyed it
    if (!w) return handled;
    // For these few messages the procedure's return value is the answer itself. For any other
    // handled message the answer is the value stored as DWL_MSGRESULT.
    if (handled) {
        switch (message) {
            case WM_INITDIALOG:
            case WM_VKEYTOITEM:
            case WM_CHARTOITEM:
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLORDLG:
            case WM_CTLCOLORSTATIC: return handled;
            default: return w->messageResult;
        }
    }
    return DefaultDialogMessage(w, message, wParam, lParam);
}

// Delivery is a synchronous call. An unknown handle returns 0 without setting the last error;
// SendMessageA checks the handle before calling this.
LRESULT Deliver(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(window);
    if (!w) return 0;
    switch (w->kind) {
        // windowProc comes from the class at creation and can be replaced through GWL_WNDPROC.
        case KIND_CUSTOM: return w->windowProc(window, message, wParam, lParam);
        case KIND_DIALOG: return DialogMessage(window, message, wParam, lParam);
        case KIND_BOX: return 0;
        default: return ControlMessage(w, message, wParam, lParam);
    }
}

LRESULT Dispatch(const MSG& msg) {
    // A WM_TIMER carrying a procedure in lParam, as TimerMessage builds it, calls that procedure
    // with the current tick. The window's own procedure never sees it.
    if (msg.message == WM_TIMER && msg.lParam) {
        ((TIMERPROC)msg.lParam)(msg.hwnd, WM_TIMER, msg.wParam, GetTickCount());
        return 0;
    }
    return Deliver(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

// Finds direct children only, and the first one in creation order wins. Ids are not checked for
// uniqueness, so a duplicated id always resolves to the earliest control.
HWND ControlOf(HWND dialog, int id) {
    for (auto& entry : windows) {
        const Window& w = entry.second;
        if (w.parent == dialog && (w.style & WS_CHILD) && w.id == id) return w.handle;
    }
    return nullptr;
}

// A click the way a user makes it: on a disabled or hidden control nothing
// happens; a check box toggles before its parent hears of the click.
void Click(HWND dialog, int id) {
    HWND control = ControlOf(dialog, id);
    Window* c = Find(control);
    // Without a matching control, IDOK and IDCANCEL still reach the dialog with a null lParam,
    // like keyboard commands. Any other missing id counts as ignored.
    if (!c) {
        if (id == IDOK || id == IDCANCEL) Deliver(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        else ++ignoredEvents;
        return;
    }
    if ((c->style & WS_DISABLED) || !(c->style & WS_VISIBLE)) {
        ++ignoredEvents;
        return;
    }
    if (c->kind == KIND_BUTTON) {
        // The auto styles change state before WM_COMMAND is sent, so the procedure reads the new
        // state. A three-state box cycles 0 to 1 to 2 and back to 0.
        DWORD type = c->style & BS_TYPEMASK;
        if (type == BS_AUTOCHECKBOX) c->check = c->check ? BST_UNCHECKED : BST_CHECKED;
        if (type == BS_AUTORADIOBUTTON) c->check = BST_CHECKED;
        if (type == BS_AUTO3STATE) c->check = (c->check + 1) % 3;
    }
    // Focus moves before the parent is told, so GetFocus inside the WM_COMMAND handler returns the
    // clicked control.
    focusWindow = control;
    Deliver(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)control);
}

void TypeText(HWND dialog, int id, const std::string& text) {
    // Only a visible, enabled edit control accepts typing. Anything else counts as an ignored
    // event.
    Window* c = Find(ControlOf(dialog, id));
    if (!c || c->kind != KIND_EDIT || (c->style & WS_DISABLED) || !(c->style & WS_VISIBLE)) {
        ++ignoredEvents;
        return;
    }
    // Replaces the whole text rather than appending, cut to the limit. With a limit of 8,
    // "C:\Program Files" becomes "C:\Progr".
    c->text = text.substr(0, (size_t)c->textLimit);
    focusWindow = c->handle;
    Notify(c, EN_CHANGE);
}

void Apply(const NativeEvent& event, HWND dialog) {
    switch (event.kind) {
        case NATIVE_EVENT_COMMAND: Click(dialog, event.id); break;
        case NATIVE_EVENT_SET_TEXT: TypeText(dialog, event.id, event.text); break;
        // Goes straight to the dialog as WM_TIMER with lParam 0, whether or not a timer with that
        // id exists and without touching the clock.
        case NATIVE_EVENT_TIMER: Deliver(dialog, WM_TIMER, (WPARAM)event.id, 0); break;
        case NATIVE_EVENT_MESSAGE: {
            // An id of 0 aims at the dialog itself. The message is posted, not sent, so it is
            // handled in queue order on a later turn of the loop.
            HWND target = event.id ? ControlOf(dialog, event.id) : dialog;
            if (!target) {
                ++ignoredEvents;
                break;
            }
            PostMessageA(target, event.message, event.wParam, event.lParam);
            break;
        }
        // Runs test code synchronously with the innermost dialog's handle.
        case NATIVE_EVENT_CALL: event.call(dialog); break;
    }
}

// Enter and Escape as the dialog manager reads them.
bool DialogKey(HWND dialog, const MSG& msg) {
    // Only WM_KEYDOWN messages aimed at the dialog or one of its descendants are interpreted.
    // Everything else is left for normal dispatch.
    if (msg.message != WM_KEYDOWN || (msg.hwnd != dialog && !IsDescendant(msg.hwnd, dialog))) return false;
    if (msg.wParam == VK_ESCAPE) {
        // Escape sends IDCANCEL directly instead of going through Click, so it works even when the
        // cancel button is disabled or hidden.
        Deliver(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)ControlOf(dialog, IDCANCEL));
        return true;
    }
    if (msg.wParam == VK_RETURN) {
        // Enter goes through Click on the default id, or IDOK when there is none. So a disabled
        // default button makes Enter count as an ignored event.
        LRESULT def = Deliver(dialog, DM_GETDEFID, 0, 0);
        int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
        Click(dialog, id);
        return true;
    }
    return false;
}

bool Matches(const MSG& msg, HWND filter, UINT low, UINT high) {
    // A filter also matches messages for descendants of the filtered window. A null hwnd passes
    // only when there is no filter.
    if (filter && msg.hwnd != filter && !IsDescendant(msg.hwnd, filter)) return false;
    // A range of 0 to 0 means every message, as in PeekMessageA.
    if (low == 0 && high == 0) return true;
    return msg.message >= low && msg.message <= high;
}

// Returns the first match in FIFO order. With remove false, the PM_NOREMOVE case, the message
// stays queued and the next call returns it again.
bool TakePosted(MSG* out, HWND filter, UINT low, UINT high, bool remove) {
    for (auto it = posted.begin(); it != posted.end(); ++it) {
        if (!Matches(*it, filter, low, high)) continue;
        *out = *it;
        // Returning right after the erase means the invalidated iterator is never used.
        if (remove) posted.erase(it);
        return true;
    }
    return false;
}

// Checks only the window's own WS_VISIBLE, not its ancestors'. The earliest-created window needing
// paint comes first, so a dialog is painted before controls created after it.
HWND WindowNeedingPaint(HWND filter) {
    for (auto& entry : windows) {
        Window& w = entry.second;
        if (!w.needsPaint || !(w.style & WS_VISIBLE)) continue;
        if (filter && w.handle != filter && !IsDescendant(w.handle, filter)) continue;
        return w.handle;
    }
    return nullptr;
}

// With anyTime false, only timers already due on the clock count. With anyTime true, the
// earliest-due timer is returned regardless. For example, with the clock at 1000 and timers due at
// 1100 and 1050, false finds none and true finds the one due at 1050.
Timer* DueTimer(HWND filter, bool anyTime) {
    Timer* best = nullptr;
    for (Timer& t : timers) {
        if (filter && t.window != filter && !IsDescendant(t.window, filter)) continue;
        if (!anyTime && (int32_t)(t.due - GetTickCount()) > 0) continue;
        if (!best || (int32_t)(t.due - best->due) < 0) best = &t;
    }
    return best;
}

MSG TimerMessage(Timer* t) {
    MSG msg{};
    msg.hwnd = t->window;
    msg.message = WM_TIMER;
    msg.wParam = t->id;
    // The timer's procedure travels in lParam so Dispatch can call it. A null procedure sends the
    // message to the window instead.
    msg.lParam = (LPARAM)t->proc;
    msg.time = GetTickCount();
    return msg;
}

void DestroyTree(HWND window) {
    // Child handles are collected before any is destroyed, because destroying erases map entries
    // during the walk. Children go first, depth first, then the window itself.
    std::vector<HWND> children;
    for (auto& entry : windows)
        if (entry.second.parent == window && (entry.second.style & WS_CHILD)) children.push_back(entry.second.handle);
    for (HWND child : children) DestroyTree(child);
    Window* w = Find(window);
    if (!w) return;
    // Only custom windows and dialogs hear WM_DESTROY. System controls and box windows are removed
    // silently.
    if (w->kind == KIND_CUSTOM) Deliver(window, WM_DESTROY, 0, 0);
    else if (w->kind == KIND_DIALOG) Deliver(window, WM_DESTROY, 0, 0);
    // The window's timers and posted messages go with it, so neither the loop nor the pump later
    // targets a dead handle.
    for (size_t i = timers.size(); i-- > 0;)
        if (timers[i].window == window) timers.erase(timers.begin() + (long)i);
    for (size_t i = posted.size(); i-- > 0;)
        if (posted[i].hwnd == window) posted.erase(posted.begin() + (long)i);
    if (focusWindow == window) focusWindow = nullptr;
    if (activeWindow == window) activeWindow = nullptr;
    // Popup entries are not touched here; DialogBoxIndirectParamA removes its dialog from the
    // popup stack itself.
    windows.erase((uintptr_t)window);
}

// Creates a window of a registered class or a system control class; null
// when the class is unknown or its procedure refuses the creation.
HWND Create(DWORD exStyle, const std::string& className, const std::string& text, DWORD style, RECT rect,
            HWND parent, int id, HINSTANCE instance, LPVOID param) {
    // A registered class wins over a system class of the same name, so registering "Button" would
    // make later buttons custom windows.
    auto cls = classes.find(Upper(className));
    WindowKind kind = cls != classes.end() ? KIND_CUSTOM : KindOfClass(className);
    // Of the KIND_OTHER names, only these three system classes are accepted. Any other unknown
    // name fails with ERROR_CANNOT_FIND_WND_CLASS.
    if (kind == KIND_OTHER && cls == classes.end() && Upper(className) != "LISTBOX" &&
        Upper(className) != "COMBOBOX" && Upper(className) != "SCROLLBAR") {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    Window* w = NewWindow(kind);
    HWND handle = w->handle;
    w->className = cls != classes.end() ? cls->second.name : className;
    w->text = text;
    w->style = style;
    w->exStyle = exStyle;
    w->id = id;
    w->rect = rect;
    // The fourth argument becomes the parent of a child window or the owner of any other window.
    if (style & WS_CHILD) w->parent = parent;
    else w->owner = parent;
    if (kind == KIND_CUSTOM) {
        w->windowProc = cls->second.info.lpfnWndProc;
        // A zero or negative cbWndExtra gives no extra bytes. GetWindowWord and GetWindowLongPtrA
        // then fail every index with ERROR_INVALID_INDEX.
        w->extra.assign((size_t)(cls->second.info.cbWndExtra > 0 ? cls->second.info.cbWndExtra : 0), 0);
        // Fields follow CREATESTRUCTA's declared order: create parameters, instance, menu, parent,
        // height, width, y, x, style, name, class, extended style.
        CREATESTRUCTA cs{param, instance, (HMENU)(intptr_t)id, parent, (int)(rect.bottom - rect.top),
                         (int)(rect.right - rect.left), (int)rect.top, (int)rect.left, (LONG)style,
                         w->text.c_str(), w->className.c_str(), exStyle};
        // Returning 0 from WM_NCCREATE or -1 from WM_CREATE aborts creation. The half-made window
        // is then destroyed, which sends it WM_DESTROY.
        if (!Deliver(handle, WM_NCCREATE, 0, (LPARAM)&cs) || Deliver(handle, WM_CREATE, 0, (LPARAM)&cs) == -1) {
            DestroyTree(handle);
            return nullptr;
        }
        // Looked up again because the creation messages ran the procedure. A visible custom window
        // is marked for its first paint; system controls never get that mark here.
        if (Window* created = Find(handle)) created->needsPaint = (created->style & WS_VISIBLE) != 0;
    }
    return handle;
}

// Dialog units use the formulas x * base / 4 and y * base / 8 with a fixed base of 6 by 13 pixels.
// So 100 horizontal units are 150 pixels and 80 vertical units are 130 pixels.
LONG DialogUnitsX(int units) { return (LONG)MulDiv(units, 6, 4); }
LONG DialogUnitsY(int units) { return (LONG)MulDiv(units, 13, 8); }

// Builds the dialog and its controls from a standard template; null on a
// template this layer cannot read or a control that cannot be created.
HWND CreateFromTemplate(HINSTANCE instance, const BYTE* bytes, HWND owner, DLGPROC proc, LPARAM param) {
    TemplateReader r{bytes, 0};
    DWORD style = r.Dword();
    // An extended template starts with version 1 and signature 0xFFFF, which read as one
    // little-endian DWORD gives exactly these two halves.
    if ((style & 0xFFFF) == 1 && (style >> 16) == 0xFFFF) return nullptr;  // extended templates: not used here
    DWORD exStyle = r.Dword();
    WORD count = r.Word();
    short x = (short)r.Word(), y = (short)r.Word(), cx = (short)r.Word(), cy = (short)r.Word();
    WORD ordinal;
    // The menu is read only to step past it; its ordinal is overwritten by the next read.
    r.NameOrOrdinal(&ordinal);                       // menu: none in a dialog
    std::string dialogClass = r.NameOrOrdinal(&ordinal);
    std::string title = r.String();
    WORD pointSize = 0;
    std::string face;
    if (style & DS_SETFONT) {
        pointSize = r.Word();
        face = r.String();
    }
    // Checked only after the font, since the whole header has to be read anyway. A class given by
    // ordinal reads as "" and is let through.
    if (!dialogClass.empty()) return nullptr;  // private dialog classes: not used here

    Window* d = NewWindow(KIND_DIALOG);
    HWND dialog = d->handle;
    d->className = "#32770";
    d->text = title;
    // WS_VISIBLE is stripped so nothing shows before WM_INITDIALOG. DialogBoxIndirectParamA
    // restores it from the template's own style afterwards.
    d->style = style & ~WS_VISIBLE;
    d->exStyle = exStyle;
    d->owner = owner;
    d->dialogProc = proc;
    d->userData = 0;
    // WS_CAPTION is WS_BORDER together with WS_DLGFRAME, so the caption needs both bits.
    // WS_DLGFRAME alone gives a frame but no caption. A captioned modal frame yields {3, 22, 3,
    // 3}.
    LONG frame = (style & (DS_MODALFRAME | WS_DLGFRAME | WS_CAPTION)) ? DIALOG_FRAME : 0;
    LONG caption = (style & WS_CAPTION) == WS_CAPTION ? CAPTION_HEIGHT : 0;
    d->frame = RECT{frame, frame + caption, frame, frame};
    RECT origin{0, 0, 0, 0};
    if (Window* o = Find(owner)) {
        // Without DS_ABSALIGN, the position counts from the owner's client origin. Without an
        // owner it counts from the screen origin.
        if (!(style & DS_ABSALIGN)) origin = ScreenRect(o), origin.left += o->frame.left, origin.top += o->frame.top;
    }
    // With the owner's client area at (200, 150) and a template at x 10, y 16, the dialog's left
    // is 215 and its top is 176. A size of 200 by 80 units adds a width of 300 + 6 and a height of
    // 130 + 6 + 19.
    LONG left = origin.left + DialogUnitsX(x), top = origin.top + DialogUnitsY(y);
    d->rect = RECT{left, top, left + DialogUnitsX(cx) + 2 * frame, top + DialogUnitsY(cy) + 2 * frame + caption};

    HFONT font = nullptr;
    if (style & DS_SETFONT) {
        // A negative height asks for character height in pixels at 96 dpi, so 9 points gives -12.
        // An injected font failure leaves font null, and then neither the dialog nor its controls
        // get a font.
        font = CreateFontA(-MulDiv(pointSize, 96, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face.c_str());
        d->font = font;
        Deliver(dialog, WM_SETFONT, (WPARAM)font, FALSE);
    }

    for (WORD i = 0; i < count; ++i) {
        // Every item in the template starts on a DWORD boundary, so the reader realigns before
        // each one.
        r.AlignDword();
        DWORD itemStyle = r.Dword();
        DWORD itemExStyle = r.Dword();
        short ix = (short)r.Word(), iy = (short)r.Word(), icx = (short)r.Word(), icy = (short)r.Word();
        WORD id = r.Word();
        WORD atom;
        std::string className = r.NameOrOrdinal(&atom);
        // An atom replaces the name with the matching system class name, or with "#n" for an
        // unknown atom.
        if (atom) className = ClassOfAtom(atom);
        WORD textOrdinal;
        // A text given by ordinal, such as a resource id, leaves the control with empty text.
        std::string text = r.NameOrOrdinal(&textOrdinal);
        // Creation data: a size word, then that many bytes; the control is
        // handed a pointer to the size word, as Wine does.
        const BYTE* creationData = bytes + r.at;
        WORD extraSize = r.Word();
        // The size counts the bytes after the size word. A zero size gives the control null
        // creation data.
        if (extraSize) r.at += extraSize;
        else creationData = nullptr;
        // Each edge is converted separately, right as X(ix + icx) rather than X(ix) + X(icx), so
        // rounding happens only once per edge.
        RECT rect{DialogUnitsX(ix), DialogUnitsY(iy), DialogUnitsX(ix + icx), DialogUnitsY(iy + icy)};
        // WS_CHILD is forced so that Create records the dialog as the parent, which ControlOf and
        // ScreenRect rely on.
        HWND control = Create(itemExStyle, className, text, itemStyle | WS_CHILD, rect, dialog, (int)id, instance,
                              (LPVOID)creationData);
        if (!control) {
            // With DS_NOFAILCREATE a control that fails is simply left out. Otherwise the whole
            // dialog is torn down and its font deleted, and the caller gets null.
            if (style & DS_NOFAILCREATE) continue;
            DestroyTree(dialog);
            if (font) DeleteObject(font);
            return nullptr;
        }
        // Each control receives the dialog's font after it exists, as the dialog manager does.
        if (font) Deliver(control, WM_SETFONT, (WPARAM)font, FALSE);
    }
    (void)param;
    return dialog;
}

// The first child in creation order that is a visible, enabled tab stop. A dialog with none yields
// null, both as WM_INITDIALOG's wParam and as the new focus.
HWND FirstTabStop(HWND dialog) {
    for (auto& entry : windows) {
        const Window& w = entry.second;
        if (w.parent == dialog && (w.style & WS_CHILD) && (w.style & WS_TABSTOP) && (w.style & WS_VISIBLE) &&
            !(w.style & WS_DISABLED))
            return w.handle;
    }
    return nullptr;
}

// One modal loop: posted messages first, then painting (the user sees the
// dialog before acting), then the test's events, then timers on the virtual
// clock; with nothing left the user is taken to close the dialog.
void RunLoop(HWND dialog) {
    // Reset by any posted message or scripted event. Only an unbroken run of timer ticks moves it
    // toward IDLE_TIMER_LIMIT.
    int idleTimerTicks = 0;
    for (;;) {
        // Looked up every turn, because any handler may have ended or destroyed the dialog.
        Window* d = Find(dialog);
        if (!d || d->ended) return;
        MSG msg;
        // No filter is used, so messages posted to any window, including an outer dialog's, are
        // dispatched here while this dialog runs. Key presses aimed at this dialog are interpreted
        // first.
        if (TakePosted(&msg, nullptr, 0, 0, true)) {
            if (!DialogKey(dialog, msg)) Dispatch(msg);
            idleTimerTicks = 0;
            continue;
        }
        // Painting comes before scripted events, so the procedure has painted the dialog before
        // the first simulated user action.
        if (HWND paint = WindowNeedingPaint(nullptr)) {
            Find(paint)->needsPaint = false;
            Deliver(paint, WM_PAINT, 0, 0);
            continue;
        }
        if (!dialogEvents.empty()) {
            NativeEvent event = dialogEvents.front();
            dialogEvents.pop_front();
            Apply(event, dialog);
            idleTimerTicks = 0;
            continue;
        }
        // With no timer due, the clock jumps straight to the earliest one. For example, with the
        // clock at 1000 and a timer due at 1250 with an elapse of 250, the clock moves to 1250,
        // the timer fires and its next due is 1500.
        if (idleTimerTicks < IDLE_TIMER_LIMIT) {
            if (Timer* t = DueTimer(nullptr, true)) {
                if ((int32_t)(t->due - GetTickCount()) > 0) NativeAdvanceClock(t->due - GetTickCount());
                t->due = GetTickCount() + t->elapse;
                Dispatch(TimerMessage(t));
                ++idleTimerTicks;
                continue;
            }
        }
        // The first time nothing is left, the loop acts as the user closing the dialog with
        // IDCANCEL and notes it as unscripted.
        if (!d->closedUnscripted) {
            d->closedUnscripted = true;
            idleTimerTicks = 0;
            Deliver(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)ControlOf(dialog, IDCANCEL));
            continue;
        }
        // If the dialog is still open after that close and everything goes idle again, it is ended
        // with -1 and marked stuck.
        d->stuck = true;
        d->ended = true;
        d->result = -1;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Popups for GetLastActivePopup
void NativePushPopup(HWND popup, HWND owner) { popups.push_back(Popup{popup, owner}); }

void NativePopPopup() {
    // Box windows exist only while their box shows, so popping one erases its record. Dialogs are
    // left for DestroyTree.
    if (popups.empty()) return;
    HWND top = popups.back().window;
    popups.pop_back();
    if (Window* w = Find(top))
        if (w->kind == KIND_BOX) windows.erase((uintptr_t)top);
}

HWND NativeNewBoxWindow() {
    // A visible popup record that swallows every message and that NativeLiveWindowCount leaves
    // out. It lasts until NativePopPopup pops it.
    Window* w = NewWindow(KIND_BOX);
    w->className = "#32770";
    w->style = WS_POPUP | WS_VISIBLE;
    return w->handle;
}

// Walks the popups from the newest end and follows each owner chain through parents for children
// and owners otherwise. For example, a box owned by a dialog's button is found for the dialog's
// own owner. Without a match the window itself comes back.
HWND GetLastActivePopup(HWND window) {
    for (size_t i = popups.size(); i-- > 0;) {
        for (HWND o = popups[i].owner; o;) {
            if (o == window) return popups[i].window;
            Window* w = Find(o);
            o = w ? (w->style & WS_CHILD ? w->parent : w->owner) : nullptr;
        }
    }
    return window;
}

// ---------------------------------------------------------------------------
// Dialogs
INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialogTemplate, HWND owner, DLGPROC proc,
                                LPARAM param) {
    // An injected failure stops the call before the template is even read, as a dialog that cannot
    // be created would.
    if (NativeFaultHits(NATIVE_OP_DIALOG)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
    if (!dialogTemplate) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const BYTE* bytes = (const BYTE*)dialogTemplate;
    // The template's own style is read here because CreateFromTemplate strips WS_VISIBLE from the
    // window.
    DWORD style = (DWORD)(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | ((DWORD)bytes[3] << 24));
    HWND dialog = CreateFromTemplate(instance, bytes, owner, proc, param);
    if (!dialog) return -1;
    // The font is taken now because DestroyTree will erase the record that holds it.
    HFONT font = Find(dialog)->font;
    // The owner is disabled only when it was enabled, and re-enabled only then. So a nested dialog
    // never re-enables an owner that an outer dialog disabled.
    bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, FALSE);
    runningDialogs.push_back(dialog);
    NativePushPopup(dialog, owner);

    HWND first = FirstTabStop(dialog);
    // WM_INITDIALOG's wParam is the first tab stop. A nonzero answer moves focus to the first tab
    // stop as it stands after the procedure ran, which may have changed the controls. A zero
    // answer leaves focus where the procedure put it.
    if (Deliver(dialog, WM_INITDIALOG, (WPARAM)first, param) && Find(dialog)) focusWindow = FirstTabStop(dialog);
    if (Window* d = Find(dialog)) {
        // The dialog shows only if the template asked for it and WM_INITDIALOG did not already end
        // it. Only its visible custom children are marked for painting.
        if ((style & WS_VISIBLE) && !d->ended) {
            d->style |= WS_VISIBLE;
            for (auto& entry : windows)
                if (entry.second.parent == dialog && entry.second.kind == KIND_CUSTOM && (entry.second.style & WS_VISIBLE))
                    entry.second.needsPaint = true;
        }
        if (!activeWindow) activeWindow = dialog;
    }
    RunLoop(dialog);

    Window* d = Find(dialog);
    // If the dialog's record is gone, the record gets an empty title and a result of 0.
    NativeDialogRecord record{dialog, owner, d ? d->text : "", d ? d->result : 0, d && d->closedUnscripted,
                              d && d->stuck};
    // This dialog's popup entries are removed wherever they sit in the stack, since boxes may have
    // been pushed and popped in between.
    for (size_t i = popups.size(); i-- > 0;)
        if (popups[i].window == dialog) popups.erase(popups.begin() + (long)i);
    runningDialogs.pop_back();
    // The dialog is destroyed, so it hears WM_DESTROY, before its font is deleted and the owner
    // re-enabled. Records are appended after teardown, so an inner dialog's record precedes its
    // outer dialog's.
    DestroyTree(dialog);
    if (font) DeleteObject(font);
    if (ownerWasEnabled) EnableWindow(owner, TRUE);
    dialogRecords.push_back(record);
    return record.result;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    // Only marks the dialog as ended. The loop notices at the top of its next turn, so the handler
    // that called this still runs to its end. A handle that is not a dialog returns FALSE.
    Window* d = FindOrFail(dialog);
    if (!d || d->kind != KIND_DIALOG) return FALSE;
    d->ended = true;
    d->result = result;
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
    HWND control = ControlOf(dialog, id);
    if (!control) SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return control;
}

int GetDlgCtrlID(HWND window) {
    Window* w = FindOrFail(window);
    // Popups and unknown handles give 0; only child windows report an id.
    return w && (w->style & WS_CHILD) ? w->id : 0;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    HWND control = GetDlgItem(dialog, id);
    // Sent through SendMessageA, so a custom control's procedure sees the WM_SETTEXT.
    return control ? (BOOL)SendMessageA(control, WM_SETTEXT, 0, (LPARAM)text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) {
        // A missing control still leaves an empty, terminated buffer.
        if (buffer && size > 0) buffer[0] = 0;
        return 0;
    }
    return (UINT)SendMessageA(control, WM_GETTEXT, (WPARAM)size, (LPARAM)buffer);
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    // At most 63 characters are read. An optional leading '-' is taken only when isSigned is set,
    // followed by decimal digits with no spaces. translated is TRUE only if at least one digit was
    // read and nothing follows. For example, "-42" signed gives 0u - 42, "12a" gives 12 with
    // FALSE, and "" gives 0 with FALSE. Larger values wrap modulo 2^32.
    char text[64];
    GetDlgItemTextA(dialog, id, text, sizeof text);
    const char* p = text;
    bool negative = isSigned && *p == '-';
    if (negative) ++p;
    UINT value = 0;
    bool any = false;
    for (; *p >= '0' && *p <= '9'; ++p, any = true) value = value * 10 + (UINT)(*p - '0');
    if (translated) *translated = any && !*p;
    return negative ? 0u - value : value;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Unlike Deliver, a bad handle here also sets ERROR_INVALID_WINDOW_HANDLE.
    if (!FindOrFail(window)) return 0;
    return Deliver(window, message, wParam, lParam);
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = GetDlgItem(dialog, id);
    return control ? Deliver(control, message, wParam, lParam) : 0;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A null window is allowed, as a thread message such as WM_QUIT. RunLoop's Dispatch of such a
    // message reaches no window.
    if (window && !FindOrFail(window)) return FALSE;
    MSG msg{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = GetTickCount();
    posted.push_back(msg);
    return TRUE;
}

// GetMessageA returns FALSE when it takes this message.
void PostQuitMessage(int exitCode) { PostMessageA(nullptr, WM_QUIT, (WPARAM)exitCode, 0); }

BOOL SetWindowTextA(HWND window, LPCSTR text) {
    if (!FindOrFail(window)) return FALSE;
    // Goes through Deliver, so a custom procedure decides whether the text is stored, usually
    // through DefWindowProcA.
    return (BOOL)Deliver(window, WM_SETTEXT, 0, (LPARAM)text);
}

// The ANSI calls and the window procedures see the ANSI form; the user reads
// the text itself.
BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    // Fails as an unimplemented call when the emulated system has no wide calls.
    if (!NativeHasWideCalls()) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return FALSE;
    }
    std::u16string wide = NativeWide(text);
    std::string ansi = NativeWideToAnsi(wide, false, nullptr, '?');
    // The ANSI set runs first because its WM_SETTEXT clears hasWideText. Storing the wide text
    // before it would be undone at once.
    if (!SetWindowTextA(window, ansi.c_str())) return FALSE;
    Window* w = Find(window);
    if (w) {
        w->wideText = NativeUtf8(wide);
        w->hasWideText = true;
    }
    return TRUE;
}

int GetWindowTextA(HWND window, LPSTR buffer, int size) {
    if (!FindOrFail(window)) {
        if (buffer && size > 0) buffer[0] = 0;
        return 0;
    }
    return (int)Deliver(window, WM_GETTEXT, (WPARAM)size, (LPARAM)buffer);
}

int GetWindowTextLengthA(HWND window) { return FindOrFail(window) ? (int)Deliver(window, WM_GETTEXTLENGTH, 0, 0) : 0; }

BOOL SetWindowPos(HWND window, HWND, int x, int y, int cx, int cy, UINT flags) {
    Window* w = FindOrFail(window);
    if (!w) return FALSE;
    // SWP_NOSIZE keeps the old size and SWP_NOMOVE the old position. Coordinates are stored as
    // given, in the parent's client space for children. Z-order is not kept.
    LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    if (!(flags & SWP_NOSIZE)) width = cx, height = cy;
    if (!(flags & SWP_NOMOVE)) w->rect.left = x, w->rect.top = y;
    w->rect.right = w->rect.left + width;
    w->rect.bottom = w->rect.top + height;
    if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
    // Only a top-level window becomes active, and only without SWP_NOACTIVATE.
    if (!(flags & SWP_NOACTIVATE) && !(w->style & WS_CHILD)) activeWindow = window;
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
    // The repaint flag is ignored, and moving never activates the window.
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
    Window* w = FindOrFail(window);
    if (!w) return FALSE;
    *rect = ScreenRect(w);
    return TRUE;
}

BOOL GetClientRect(HWND window, LPRECT rect) {
    Window* w = FindOrFail(window);
    // Subtracts the frame on each side. For example, a 306 by 161 dialog with frame {3, 22, 3, 3}
    // has a 300 by 136 client area.
    if (!w) return FALSE;
    *rect = RECT{0, 0, w->rect.right - w->rect.left - w->frame.left - w->frame.right,
                 w->rect.bottom - w->rect.top - w->frame.top - w->frame.bottom};
    return TRUE;
}

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN: return screenWidth;
        case SM_CYSCREEN: return screenHeight;
        case SM_CYCAPTION: return CAPTION_HEIGHT;
        case SM_CXBORDER:
        case SM_CYBORDER: return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME: return DIALOG_FRAME;
        case SM_CXVSCROLL: return 16;
        // Every metric not listed reads as 0.
        default: return 0;
    }
}

void NativeSetScreenSize(int width, int height) {
    screenWidth = width;
    screenHeight = height;
}

BOOL DestroyWindow(HWND window) {
    Window* w = FindOrFail(window);
    if (!w) return FALSE;
    // A running modal dialog is only marked as ended. DialogBoxIndirectParamA tears it down after
    // its loop returns. Any other window, including a dialog not on the stack, is destroyed at
    // once.
    if (w->kind == KIND_DIALOG) {
        for (HWND running : runningDialogs)
            if (running == window) {
                // A modal dialog ends through EndDialog; destroying it ends the loop too.
                w->ended = true;
                return TRUE;
            }
    }
    DestroyTree(window);
    return TRUE;
}

BOOL ShowWindow(HWND window, int command) {
    Window* w = FindOrFail(window);
    if (!w) return FALSE;
    bool wasVisible = (w->style & WS_VISIBLE) != 0;
    // Every command other than SW_HIDE shows the window, and the result is the previous
    // visibility. A custom window that becomes visible is marked for painting.
    if (command == SW_HIDE) {
        w->style &= ~WS_VISIBLE;
    } else {
        w->style |= WS_VISIBLE;
        if (!wasVisible && w->kind == KIND_CUSTOM) w->needsPaint = true;
    }
    return wasVisible;
}

BOOL EnableWindow(HWND window, BOOL enable) {
    Window* w = FindOrFail(window);
    if (!w) return FALSE;
    // Returns the previous disabled state. Disabling the focused window also drops focus.
    bool wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable) w->style &= ~WS_DISABLED;
    else w->style |= WS_DISABLED;
    if (!enable && focusWindow == window) focusWindow = nullptr;
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) {
    Window* w = Find(window);
    return w && !(w->style & WS_DISABLED);
}

BOOL IsWindowVisible(HWND window) {
    // A child is visible only if every parent up the chain is. Popups do not inherit their owner's
    // visibility. A null or unknown handle gives FALSE.
    for (Window* w = Find(window); w; w = (w->style & WS_CHILD) ? Find(w->parent) : nullptr)
        if (!(w->style & WS_VISIBLE)) return FALSE;
    return Find(window) != nullptr;
}

BOOL IsWindow(HWND window) { return Find(window) != nullptr; }

UINT IsDlgButtonChecked(HWND dialog, int id) {
    // Uses ControlOf, so a missing control gives 0 without setting the last error.
    HWND control = ControlOf(dialog, id);
    return control ? (UINT)Deliver(control, BM_GETCHECK, 0, 0) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) return FALSE;
    Deliver(control, BM_SETCHECK, check, 0);
    return TRUE;
}

BOOL SetForegroundWindow(HWND window) {
    if (!FindOrFail(window)) return FALSE;
    activeWindow = window;
    return TRUE;
}

HWND SetActiveWindow(HWND window) {
    // The previous active window comes back even when the new handle is unknown and nothing
    // changes.
    HWND previous = activeWindow;
    if (FindOrFail(window)) activeWindow = window;
    return previous;
}

HWND GetActiveWindow() { return activeWindow; }

HWND SetFocus(HWND window) {
    HWND previous = focusWindow;
    // A null handle clears focus. An unknown handle leaves focus as it was but still returns it.
    if (!window || Find(window)) focusWindow = window;
    return previous;
}

HWND GetFocus() { return focusWindow; }

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
    // Only cursors requested with a null instance and an integer resource id get a handle. It is
    // derived from the id, so the same id always yields the same handle.
    if (instance || !IS_INTRESOURCE(name)) return nullptr;
    return (HCURSOR)(0xC0000 + (uintptr_t)name);
}

HICON LoadIconA(HINSTANCE, LPCSTR) {
    // No icon resources exist here, so every request fails.
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous = currentCursor;
    currentCursor = cursor;
    // Counted per cursor value, for NativeSetCursorCalls.
    ++cursorCalls[(uintptr_t)cursor];
    return previous;
}

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
    // A class needs both a name and a procedure; otherwise the call fails with
    // ERROR_INVALID_PARAMETER.
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string key = Upper(windowClass->lpszClassName);
    // Names are compared case-insensitively, so "Main" and "MAIN" count as the same class.
    if (classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    WindowClass c{*windowClass, windowClass->lpszClassName};
    c.info.lpszClassName = nullptr;
    classes[key] = c;
    // The atom is 0xC000 plus the number of classes now registered, so the first class gets
    // 0xC001.
    return (ATOM)(0xC000 + classes.size());
}

// A null name is looked up as "". Windows already created keep the procedure they were given.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE) { return classes.erase(Upper(className ? className : "")) ? TRUE : FALSE; }

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    // Class atoms are refused, since classes are looked up only by name.
    if (!className || IS_INTRESOURCE(className)) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    RECT rect{x, y, x + width, y + height};
    // The menu handle serves as the control id for children. For top-level windows it is ignored.
    return Create(exStyle, className, windowName ? windowName : "", style, rect, parent,
                  (style & WS_CHILD) ? (int)(intptr_t)menu : 0, instance, param);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(window);
    if (!w) return 0;
    LRESULT copied;
    switch (message) {
        // Answering TRUE lets creation go on for procedures that pass WM_NCCREATE down.
        case WM_NCCREATE: return TRUE;
        case WM_SETTEXT:
            w->text = lParam ? (const char*)lParam : "";
            w->hasWideText = false;
            return TRUE;
        case WM_GETTEXT:
            CopyText(w->text, (LPSTR)lParam, wParam, &copied);
            return copied;
        case WM_GETTEXTLENGTH: return (LRESULT)w->text.size();
        // Painting through BeginPaint and EndPaint clears the pending flag, so the window is not
        // asked to paint again.
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(window, &ps);
            EndPaint(window, &ps);
            return 0;
        }
        case WM_ERASEBKGND: return TRUE;
        // Closing destroys the window. A running modal dialog is only ended, through
        // DestroyWindow's own rule.
        case WM_CLOSE: DestroyWindow(window); return 0;
        default: return 0;
    }
}

LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(dialog);
    // Gives the default dialog handling without calling the dialog's procedure again.
    return w ? DefaultDialogMessage(w, message, wParam, lParam) : 0;
}

LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(window, message, wParam, lParam) : 0;
}

WORD GetWindowWord(HWND window, int index) {
    Window* w = FindOrFail(window);
    if (!w) return 0;
    // The word must lie wholly inside the extra bytes. With 4 extra bytes, indexes 0 to 2 work and
    // 3 fails with ERROR_INVALID_INDEX.
    if (index < 0 || (size_t)index + 2 > w->extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return (WORD)(w->extra[(size_t)index] | (w->extra[(size_t)index + 1] << 8));
}

WORD SetWindowWord(HWND window, int index, WORD value) {
    Window* w = FindOrFail(window);
    if (!w) return 0;
    if (index < 0 || (size_t)index + 2 > w->extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    WORD previous = (WORD)(w->extra[(size_t)index] | (w->extra[(size_t)index + 1] << 8));
    w->extra[(size_t)index] = (BYTE)value;
    w->extra[(size_t)index + 1] = (BYTE)(value >> 8);
    return previous;
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
    Window* w = FindOrFail(window);
    if (!w) return 0;
    // The fixed negative indexes are handled first, for every kind of window.
    switch (index) {
        case GWL_STYLE: return (LONG)w->style;
        case GWL_EXSTYLE: return (LONG)w->exStyle;
        case GWL_ID: return w->id;
        case GWL_USERDATA: return w->userData;
        case GWL_HWNDPARENT: return (LONG_PTR)((w->style & WS_CHILD) ? w->parent : w->owner);
        case GWL_HINSTANCE: return (LONG_PTR)GetModuleHandleA(nullptr);
        case GWL_WNDPROC: return (LONG_PTR)w->windowProc;
    }
    // A dialog has no extra bytes here. Only DWL_MSGRESULT reads back; any other index gives 0
    // without an error.
    if (w->kind == KIND_DIALOG) return index == DWL_MSGRESULT ? w->messageResult : 0;
    if (index < 0 || (size_t)index + 4 > w->extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    DWORD v = 0;
    // Assembled from the highest byte down, so the bytes are little-endian. The LONG cast
    // sign-extends, so 0xFFFFFFFF reads as -1.
    for (int i = 3; i >= 0; --i) v = (v << 8) | w->extra[(size_t)index + (size_t)i];
    return (LONG)v;
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    Window* w = FindOrFail(window);
    if (!w) return 0;
    // The old value is fetched first through the getter, which also sets ERROR_INVALID_INDEX for a
    // bad index.
    LONG_PTR previous = GetWindowLongPtrA(window, index);
    switch (index) {
        case GWL_STYLE: w->style = (DWORD)value; return previous;
        case GWL_EXSTYLE: w->exStyle = (DWORD)value; return previous;
        case GWL_ID: w->id = (int)value; return previous;
        case GWL_USERDATA: w->userData = value; return previous;
        case GWL_WNDPROC: w->windowProc = (WNDPROC)value; return previous;
    }
    if (w->kind == KIND_DIALOG) {
        if (index == DWL_MSGRESULT) w->messageResult = value;
        return previous;
    }
    // An index outside the extra bytes returns 0 and stores nothing.
    if (index < 0 || (size_t)index + 4 > w->extra.size()) return 0;
    // Only the low 32 bits are stored, low byte first.
    for (int i = 0; i < 4; ++i) w->extra[(size_t)index + (size_t)i] = (BYTE)((DWORD)value >> (8 * i));
    return previous;
}

// The 32-bit forms truncate the pointer-sized value.
LONG GetWindowLongA(HWND window, int index) { return (LONG)GetWindowLongPtrA(window, index); }
LONG SetWindowLongA(HWND window, int index, LONG value) { return (LONG)SetWindowLongPtrA(window, index, value); }

BOOL InvalidateRect(HWND window, const RECT*, BOOL erase) {
    // A null window marks every window; the erase flag is not recorded in that case. The rectangle
    // is always ignored, so the whole window repaints.
    if (!window) {
        for (auto& entry : windows) entry.second.needsPaint = true;
        return TRUE;
    }
    Window* w = FindOrFail(window);
    if (!w) return FALSE;
    w->needsPaint = true;
    // Erase requests accumulate until BeginPaint reports and clears them.
    w->eraseOnPaint = w->eraseOnPaint || erase;
    return TRUE;
}

BOOL ValidateRect(HWND window, const RECT*) {
    Window* w = FindOrFail(window);
    if (!w) return FALSE;
    w->needsPaint = false;
    return TRUE;
}

BOOL UpdateWindow(HWND window) {
    // The call is noted before the handle is checked, so an update of a bad handle still appears
    // in the journal.
    if (NativeRecording()) NativeNoteCall("update");
    Window* w = FindOrFail(window);
    if (!w) return FALSE;
    // Paints synchronously, but only when a paint is pending and every ancestor is visible.
    if (w->needsPaint && IsWindowVisible(window)) {
        w->needsPaint = false;
        Deliver(window, WM_PAINT, 0, 0);
    }
    return TRUE;
}

HDC BeginPaint(HWND window, LPPAINTSTRUCT paint) {
    Window* w = FindOrFail(window);
    if (!w) return nullptr;
    memset(paint, 0, sizeof *paint);
    // The context comes from the emulation's own window-DC call, and EndPaint hands it back.
    // rcPaint is always the whole client area.
    paint->hdc = NativeCreateWindowDC(window);
    paint->fErase = w->eraseOnPaint;
    GetClientRect(window, &paint->rcPaint);
    w->needsPaint = false;
    w->eraseOnPaint = false;
    return paint->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
    NativeReleaseWindowDC(paint->hdc);
    return TRUE;
}

HDC GetDC(HWND window) { return NativeCreateWindowDC(window); }

int ReleaseDC(HWND, HDC dc) {
    NativeReleaseWindowDC(dc);
    return 1;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    // An injected failure returns 0 before anything is stored.
    if (NativeFaultHits(NATIVE_OP_TIMER)) return 0;
    if (window && !FindOrFail(window)) return 0;
    // A timer with no window always gets a fresh id from the counter, whatever id was passed.
    if (!window) id = nextTimerId++;
    // Setting an existing window and id pair again re-arms that timer, with the new interval and
    // procedure counted from now, instead of adding a second one.
    for (Timer& t : timers)
        if (t.window == window && t.id == id) {
            t.elapse = elapse;
            t.proc = proc;
            t.due = GetTickCount() + elapse;
            return id ? id : 1;
        }
    timers.push_back(Timer{window, id, elapse, proc, GetTickCount() + elapse});
    return id ? id : 1;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    // Removing a timer also drops WM_TIMER messages for it that were posted to the queue. Messages
    // built by TimerMessage are never queued.
    for (size_t i = 0; i < timers.size(); ++i)
        if (timers[i].window == window && timers[i].id == id) {
            timers.erase(timers.begin() + (long)i);
            for (size_t j = posted.size(); j-- > 0;)
                if (posted[j].hwnd == window && posted[j].message == WM_TIMER && posted[j].wParam == id)
                    posted.erase(posted.begin() + (long)j);
            return TRUE;
        }
    return FALSE;
}

HWND GetParent(HWND window) {
    Window* w = FindOrFail(window);
    if (!w) return nullptr;
    return (w->style & WS_CHILD) ? w->parent : w->owner;
}

// The stub's own pump: scripted pump events come due first, then posted
// messages, painting and timers, as Windows orders them.
BOOL PeekMessageA(LPMSG msg, HWND window, UINT low, UINT high, UINT remove) {
    // Runs before anything else: counting, the journal note, the hook, then the clock step.
    ++peekCount;
    if (NativeRecording()) NativeNoteCall("peek");
    if (pumpHook) pumpHook(peekCount);
    NativeAdvanceClock(peekClockStep);
    // Only the front event's delay counts down, one per peek, and events behind it wait as well.
    // Events with no delay run back to back within one peek. For example, with delays [2, 0], the
    // first two peeks count the front down and the third applies both events.
    while (!pumpEvents.empty()) {
        if (pumpEvents.front().delay > 0) {
            --pumpEvents.front().delay;
            break;
        }
        NativeEvent event = pumpEvents.front();
        pumpEvents.pop_front();
        // The innermost dialog is taken anew for each event, since an event may start or end a
        // dialog.
        HWND dialog = NativeInnermostDialog();
        if (dialog) Apply(event, dialog);
        else ++ignoredEvents;
    }
    bool take = (remove & PM_REMOVE) != 0;
    if (TakePosted(msg, window, low, high, take)) return TRUE;
    // A paint message is generated, not queued. The window's flag stays set until BeginPaint or
    // DispatchMessageA clears it, so an undispatched paint shows up again.
    bool wantsPaint = (low == 0 && high == 0) || (low <= WM_PAINT && WM_PAINT <= high);
    if (wantsPaint) {
        if (HWND paint = WindowNeedingPaint(window)) {
            *msg = MSG{};
            msg->hwnd = paint;
            msg->message = WM_PAINT;
            msg->time = GetTickCount();
            return TRUE;
        }
    }
    bool wantsTimer = (low == 0 && high == 0) || (low <= WM_TIMER && WM_TIMER <= high);
    if (wantsTimer) {
        // Only timers already due count here; the clock is never jumped. A timer is re-armed only
        // when removed, so a PM_NOREMOVE peek returns the same tick again.
        if (Timer* t = DueTimer(window, false)) {
            *msg = TimerMessage(t);
            if (take) t->due = GetTickCount() + t->elapse;
            return TRUE;
        }
    }
    return FALSE;
}

// Nothing can block natively: an empty queue reads as the end of the loop.
BOOL GetMessageA(LPMSG msg, HWND window, UINT low, UINT high) {
    // An empty queue and WM_QUIT both return FALSE, so a stub's GetMessageA loop ends once nothing
    // is pending.
    if (!PeekMessageA(msg, window, low, high, PM_REMOVE)) return FALSE;
    return msg->message != WM_QUIT;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
    // A system control loses its pending flag before dispatch. A custom window keeps it while its
    // procedure runs, so BeginPaint or InvalidateRect inside behave as usual. Either way the flag
    // is cleared afterwards, so a procedure that never paints is not asked forever.
    if (msg->message == WM_PAINT)
        if (Window* w = Find(msg->hwnd)) {
            if (w->kind != KIND_CUSTOM) w->needsPaint = false;
        }
    LRESULT result = Dispatch(*msg);
    if (msg->message == WM_PAINT)
        if (Window* w = Find(msg->hwnd)) w->needsPaint = false;
    return result;
}

BOOL IsDialogMessageA(HWND dialog, LPMSG msg) {
    // Every message for the dialog or its descendants is consumed. Enter and Escape are
    // interpreted, and the rest is dispatched.
    if (msg->hwnd != dialog && !IsDescendant(msg->hwnd, dialog)) return FALSE;
    if (!DialogKey(dialog, *msg)) Dispatch(*msg);
    return TRUE;
}

DWORD GetSysColor(int index) {
    // A fixed palette. Any index not listed reads as the button-face gray.
    switch (index) {
        case COLOR_HIGHLIGHT: return RGB(0, 0, 128);
        case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
        case COLOR_WINDOW: return RGB(255, 255, 255);
        case COLOR_WINDOWTEXT:
        case COLOR_BTNTEXT:
        case COLOR_MENUTEXT:
        case COLOR_CAPTIONTEXT: return RGB(0, 0, 0);
        case COLOR_BTNFACE: return RGB(192, 192, 192);
        case COLOR_BTNSHADOW:
        case COLOR_GRAYTEXT: return RGB(128, 128, 128);
        default: return RGB(192, 192, 192);
    }
}

int GetClassNameA(HWND window, LPSTR buffer, int size) {
    Window* w = FindOrFail(window);
    if (!w || size <= 0) return 0;
    LRESULT copied;
    // A class name longer than the buffer is cut to size - 1 bytes, and the count copied is
    // returned.
    CopyText(w->className, buffer, (WPARAM)size, &copied);
    return (int)copied;
}

// ---------------------------------------------------------------------------
// Test side
NativeEvent NativeCommand(int id) { return NativeEvent{NATIVE_EVENT_COMMAND, id, "", 0, 0, 0, nullptr, 0}; }
// The event structs are built with a delay of 0, so a pump event runs at the next PeekMessageA
// unless the test sets a delay.
NativeEvent NativeTypeText(int id, const char* text) { return NativeEvent{NATIVE_EVENT_SET_TEXT, id, text, 0, 0, 0, nullptr, 0}; }
NativeEvent NativeTimerTick(int id) { return NativeEvent{NATIVE_EVENT_TIMER, id, "", 0, 0, 0, nullptr, 0}; }
NativeEvent NativeMessageTo(int id, UINT message, WPARAM wParam, LPARAM lParam) {
    return NativeEvent{NATIVE_EVENT_MESSAGE, id, "", message, wParam, lParam, nullptr, 0};
}
NativeEvent NativeCall(std::function<void(HWND)> call) {
    return NativeEvent{NATIVE_EVENT_CALL, 0, "", 0, 0, 0, std::move(call), 0};
}

void NativeQueueDialogEvent(const NativeEvent& event) { dialogEvents.push_back(event); }
void NativeQueuePumpEvent(const NativeEvent& event) { pumpEvents.push_back(event); }
void NativeSetPumpHook(std::function<void(int)> hook) { pumpHook = std::move(hook); }
void NativeSetPeekClockStep(DWORD milliseconds) { peekClockStep = milliseconds; }
const std::vector<NativeDialogRecord>& NativeDialogs() { return dialogRecords; }
// The back of the running stack, or null when no modal dialog runs.
HWND NativeInnermostDialog() { return runningDialogs.empty() ? nullptr : runningDialogs.back(); }
int NativeIgnoredEvents() { return ignoredEvents; }
int NativePendingDialogEvents() { return (int)dialogEvents.size(); }

bool NativeWindowInfoOf(HWND window, NativeWindowInfo* info) {
    Window* w = Find(window);
    if (!w) return false;
    info->handle = w->handle;
    info->parent = (w->style & WS_CHILD) ? w->parent : w->owner;
    info->id = w->id;
    info->className = w->className;
    info->text = w->text;
    info->style = w->style;
    info->enabled = !(w->style & WS_DISABLED);
    info->visible = (w->style & WS_VISIBLE) != 0;
    info->check = w->check;
    info->font = w->font;
    info->textLimit = w->textLimit;
    info->rect = ScreenRect(w);
    // The wide text when SetWindowTextW set it last. Otherwise the ANSI text is passed through
    // NativeShownAnsi.
    info->shown = w->hasWideText ? w->wideText : NativeShownAnsi(w->text.c_str());
    return true;
}

std::vector<HWND> NativeChildren(HWND dialog) {
    std::vector<HWND> children;
    for (auto& entry : windows)
        if (entry.second.parent == dialog && (entry.second.style & WS_CHILD)) children.push_back(entry.second.handle);
    return children;
}

HWND NativeFocus() { return focusWindow; }

int NativeLiveWindowCount() {
    int n = 0;
    for (auto& entry : windows)
        if (entry.second.kind != KIND_BOX) ++n;
    return n;
}

int NativeLiveTimerCount() { return (int)timers.size(); }
// A cursor never passed to SetCursor gives 0.
int NativeSetCursorCalls(HCURSOR cursor) { return cursorCalls[(uintptr_t)cursor]; }
HCURSOR NativeCurrentCursor() { return currentCursor; }

// The process ended: its windows, timers and queue go with it, without any
// WM_DESTROY. Classes, records and scripts stay for the test to inspect.
void NativeEndProcessDesktop() {
    // No window hears WM_DESTROY. nextWindow and nextTimerId keep counting, so handles from the
    // ended process do not come back before NativeResetDesktop.
    windows.clear();
    timers.clear();
    posted.clear();
    popups.clear();
    runningDialogs.clear();
    focusWindow = nullptr;
    activeWindow = nullptr;
}

void NativeResetDesktop() {
    // Every piece of desktop state goes back to its starting value, the same ones the declarations
    // give, including the handle and timer counters.
    windows.clear();
    nextWindow = 0x10020;
    classes.clear();
    timers.clear();
    nextTimerId = 0x7000;
    posted.clear();
    popups.clear();
    runningDialogs.clear();
    dialogRecords.clear();
    dialogEvents.clear();
    pumpEvents.clear();
    pumpHook = nullptr;
    peekCount = 0;
    peekClockStep = 0;
    focusWindow = nullptr;
    activeWindow = nullptr;
    currentCursor = nullptr;
    cursorCalls.clear();
    screenWidth = 1024;
    screenHeight = 768;
    ignoredEvents = 0;
}
