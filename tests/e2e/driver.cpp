// Plays a user at the desktop for the end-to-end tests: starts the program
// under test in the same Wine prefix and follows a step script, answering its
// message boxes and dialog. One output line per step; any mismatch prints the
// expected and actual values with every text of the window and exits 1.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// A message box's text and icon controls carry fixed ids in the system's box template.
constexpr int BOX_TEXT_ID = 0xFFFF;
// Used by IconOf alone; a box whose icon control is missing or hidden reports the icon "none".
constexpr int BOX_ICON_ID = 1088;
// The pause between polls in WaitFor and StepExpectNoBox, so a 10000 ms timeout allows at most
// about a thousand polls.
constexpr DWORD POLL_MS = 10;

// One parsed script line: the verb is its first token, key=value tokens fill named and the others
// positional, except for start and run-helper, whose rest of line becomes the one positional.
struct Step {
  std::string source;                        // the line as written, for the report
  std::string verb;
  std::map<std::string, std::string> named;  // key=value
  std::vector<std::string> positional;
};

// The state every step shares, in one global: the target started by start, the handles matched by
// expect-box and expect-dialog that press, click and the control steps act on, and the timeout
// each WaitFor uses.
struct Session {
  // Filled by CreateProcessW in StepStart; its process id decides which windows count as the
  // program's.
  PROCESS_INFORMATION target{};
  // False until start succeeds; while false there are no target windows and TargetExited reports
  // the program as ended.
  bool started = false;
  std::string workingDir;
  // Set by -t or the timeout step; it also bounds how long run-helper may take.
  DWORD timeoutMs = 10000;
  HWND box = nullptr;                 // the box matched by the last expect-box
  HWND dialog = nullptr;              // the dialog matched by the last expect-dialog
  // FindTop and FindUnexpectedBox skip these, so a box pressed but still on screen is neither
  // matched again nor reported as unexpected.
  std::set<HWND> answeredBoxes;       // boxes already pressed; they may linger a moment
};

Session session;

// ---- output -------------------------------------------------------------

std::string Quote(const std::string& text) {
  // Every report stays on one line with control characters made visible: a tab becomes \t, byte
  // 0x07 becomes \x07, while bytes from 0x80 up pass through so UTF-8 text stays readable.
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c < 0x20) { char hex[8]; snprintf(hex, sizeof hex, "\\x%02x", c); out += hex; }
    else out += static_cast<char>(c);
  }
  return out + "\"";
}

// The attribute lets the compiler check each call's arguments against its format, as for printf.
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  // Flushed at once so a runner reading the pipe sees each line as it is written, which the
  // screenshot handshake depends on.
  fflush(stdout);
}

// ---- windows of the target ------------------------------------------------

std::string ClassOf(HWND hwnd) {
  // Dialogs and message boxes both report the class "#32770" that the tests below compare with.
  char name[256] = "";
  GetClassNameA(hwnd, name, sizeof name);
  return name;
}

// Texts are compared in UTF-8, the script's encoding, read through the wide
// calls so that every character the program shows arrives as it is.
std::string Utf8Of(const std::wstring& wide) {
  if (wide.empty()) return "";
  // A first call with no buffer gives the size, the second converts; with explicit lengths no
  // terminator is counted or written.
  int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
  return text;
}

std::wstring WideOf(const std::string& text) {
  // An empty text skips the calls and gives an empty result directly.
  if (text.empty()) return L"";
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// GetWindowText on another process's window returns only the name the
// window manager keeps, which an edit control never updates; WM_GETTEXT is
// answered by the control itself, with the text carried across by the system.
// The timeout keeps a busy program from stalling the driver.
std::string TextOf(HWND hwnd) {
  DWORD_PTR length = 0;
  // If the message fails or times out after 2000 ms, falls back to GetWindowTextW, limited to 1023
  // characters.
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length)) {
    wchar_t name[1024] = L"";
    GetWindowTextW(hwnd, name, 1024);
    return Utf8Of(name);
  }
  // One unit more for the terminator WM_GETTEXT writes; the result is cut to what was copied,
  // never more than the length first reported.
  std::wstring text(length + 1, L'\0');
  DWORD_PTR got = 0;
  SendMessageTimeoutW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                      SMTO_ABORTIFHUNG, 2000, &got);
  text.resize(std::min<size_t>(got, length));
  return Utf8Of(text);
}

bool HasStyle(HWND hwnd, LONG bits) {
  // True only when all of `bits` are set; for WS_VISIBLE this is the window's own style bit,
  // whatever its parent shows.
  return (GetWindowLongA(hwnd, GWL_STYLE) & bits) == bits;
}

BOOL CALLBACK CollectChild(HWND child, LPARAM list) {
  // EnumChildWindows passes the vector's address through LPARAM; returning TRUE keeps the
  // enumeration going.
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
  return TRUE;
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> found;
  // EnumChildWindows also yields grandchildren, which is why StepExpectChildren checks each one's
  // parent.
  EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&found));
  return found;
}

BOOL CALLBACK CollectTargetWindow(HWND hwnd, LPARAM list) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  // Only visible windows of the target; CollectAnyTargetWindow is the one that also keeps hidden
  // ones.
  if (pid == session.target.dwProcessId && IsWindowVisible(hwnd))
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
  return TRUE;
}

std::vector<HWND> TargetTopWindows() {
  std::vector<HWND> found;
  // Before start there is no process id to match, so nothing is enumerated.
  if (!session.started) return found;
  EnumWindows(CollectTargetWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

bool IsMessageBox(HWND hwnd) {
  // Boxes and dialogs share the dialog class; only the box has the text control with BOX_TEXT_ID.
  return ClassOf(hwnd) == "#32770" && GetDlgItem(hwnd, BOX_TEXT_ID) != nullptr;
}

bool IsDialog(HWND hwnd) {
  return ClassOf(hwnd) == "#32770" && GetDlgItem(hwnd, BOX_TEXT_ID) == nullptr;
}

HWND FindTop(bool (*kind)(HWND)) {
  // The first unanswered match in enumeration order, which for EnumWindows is the z order from the
  // top.
  for (HWND hwnd : TargetTopWindows())
    if (kind(hwnd) && !session.answeredBoxes.count(hwnd)) return hwnd;
  return nullptr;
}

// A box is expected while the script has matched it and not yet answered it.
HWND FindUnexpectedBox() {
  // The box matched by expect-box is exempt until press clears session.box.
  for (HWND hwnd : TargetTopWindows())
    if (IsMessageBox(hwnd) && hwnd != session.box && !session.answeredBoxes.count(hwnd)) return hwnd;
  return nullptr;
}

void DescribeWindow(HWND hwnd) {
  Say("    window %s class %s\n", Quote(TextOf(hwnd)).c_str(), ClassOf(hwnd).c_str());
  for (HWND child : Children(hwnd)) {
    // The padded fields keep id and class in columns; "(hidden)" follows a control whose own style
    // lacks WS_VISIBLE.
    Say("      id %-5d %-10s %s%s\n", GetDlgCtrlID(child), ClassOf(child).c_str(),
        Quote(TextOf(child)).c_str(), HasStyle(child, WS_VISIBLE) ? "" : " (hidden)");
  }
}

void DescribeAllWindows() {
  std::vector<HWND> windows = TargetTopWindows();
  if (windows.empty()) Say("    (the program shows no window)\n");
  for (HWND hwnd : windows) DescribeWindow(hwnd);
}

// Every failure ends the whole run: the report, a dump of every window, the target killed with
// code 99, and exit code 1.
[[noreturn]] void Fail(const Step& step, const std::string& why) {
  Say("FAIL %s\n  %s\n", step.source.c_str(), why.c_str());
  DescribeAllWindows();
  if (session.started) TerminateProcess(session.target.hProcess, 99);
  exit(1);
}

bool TargetExited(DWORD* code) {
  if (!session.started) return true;
  // A zero timeout only polls; the exit code is read only after the process has ended.
  if (WaitForSingleObject(session.target.hProcess, 0) != WAIT_OBJECT_0) return false;
  GetExitCodeProcess(session.target.hProcess, code);
  return true;
}

// Polls until `ready` holds; a box nobody asked for, or the end of the
// program, fails the step at once instead of waiting for the timeout.
template <typename Ready>
void WaitFor(const Step& step, const std::string& what, bool boxesAllowed, Ready ready) {
  // GetTickCount differences stay correct across its wraparound, since unsigned subtraction is
  // modular.
  DWORD start = GetTickCount();
  for (;;) {
    if (ready()) return;
    // Only expect-box waits with boxes allowed; every other wait fails at once on a box the script
    // has not matched.
    if (!boxesAllowed) {
      if (HWND box = FindUnexpectedBox()) {
        Say("FAIL %s\n  unexpected message box while waiting for %s\n", step.source.c_str(), what.c_str());
        DescribeWindow(box);
        TerminateProcess(session.target.hProcess, 99);
        exit(1);
      }
    }
    DWORD code = 0;
    if (TargetExited(&code)) {
      // Checked once more after the exit, so a condition met as the program ended still passes, as
      // for expect-exit.
      if (ready()) return;
      Fail(step, "the program ended (exit code " + std::to_string(code) + ") while waiting for " + what);
    }
    if (GetTickCount() - start > session.timeoutMs)
      Fail(step, "timed out after " + std::to_string(session.timeoutMs) + " ms waiting for " + what);
    Sleep(POLL_MS);
  }
}

// ---- message box details --------------------------------------------------

std::string ButtonSetOf(HWND box) {
  // Buttons are named in this fixed order whatever the box's layout: Yes and No read "yesno", and
  // no visible button reads "none".
  static const std::vector<std::pair<int, const char*>> order = {
      {IDABORT, "abort"}, {IDRETRY, "retry"}, {IDIGNORE, "ignore"}, {IDYES, "yes"},
      {IDNO, "no"}, {IDOK, "ok"}, {IDCANCEL, "cancel"}};
  std::set<int> shown;
  for (HWND child : Children(box))
    if (ClassOf(child) == "Button" && HasStyle(child, WS_VISIBLE)) shown.insert(GetDlgCtrlID(child));
  std::string set;
  for (const auto& [id, name] : order)
    if (shown.count(id)) set += name;
  return set.empty() ? "none" : set;
}

// Which stock icon the box shows, told by the colours on screen: the error
// icon is mostly red, the question icon blue, the warning icon yellow. The icon
// handle itself belongs to the other process and cannot be compared here.
std::string IconOf(HWND box) {
  HWND icon = GetDlgItem(box, BOX_ICON_ID);
  if (!icon || !HasStyle(icon, WS_VISIBLE)) return "none";
  // STM_GETICON gives zero when the control holds no icon; the handle is only tested, never used.
  if (!SendMessageA(icon, STM_GETICON, 0, 0)) return "none";
  RECT rect;
  GetWindowRect(icon, &rect);
  int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return "none";
  // Up to 50 tries 20 ms apart, about one second, for the icon to be painted; after that it is
  // only "icon", present but of no told colour.
  for (int attempt = 0; attempt < 50; ++attempt) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the section top-down, so the first pixel read is the icon's
    // top-left.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    // 32 bits per pixel, laid out as blue, green, red and an unused byte, as the loop reads them.
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // What is copied is what the screen shows at the icon's rectangle, so the box must not be
    // covered there.
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    GdiFlush();
    int red = 0, blue = 0, yellow = 0;
    const unsigned char* pixel = static_cast<const unsigned char*>(bits);
    for (int i = 0; i < width * height; ++i, pixel += 4) {
      int b = pixel[0], g = pixel[1], r = pixel[2];
      // Each pixel counts toward one colour at most, tested red first, then blue, then yellow.
      if (r > 150 && g < 110 && b < 110) ++red;
      else if (b > 150 && r < 110) ++blue;
      else if (r > 180 && g > 150 && b < 90) ++yellow;
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    // A colour must cover more than a twentieth of the area: on a 32 by 32 icon, more than 51 of
    // 1024 pixels.
    int least = width * height / 20;
    // Ties go to red, then to blue.
    if (red > least && red >= blue && red >= yellow) return "error";
    if (blue > least && blue >= yellow) return "question";
    if (yellow > least) return "warning";
    Sleep(20);  // not painted yet
  }
  return "icon";
}

// ---- script parsing -------------------------------------------------------

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) { out += text[i]; continue; }
    char c = text[++i];
    if (c == 'n') out += '\n';
    else if (c == 'r') out += '\r';
    else if (c == 't') out += '\t';
    else out += c;
  }
  return out;
}

// Reads a token: a bare word, or a double-quoted string with backslash escapes.
std::string ReadToken(const std::string& line, size_t* pos) {
  std::string raw;
  if (line[*pos] == '"') {
    ++*pos;
    while (*pos < line.size() && line[*pos] != '"') {
      // An escape is copied with its backslash so the quote it protects does not end the string;
      // Unescape removes the backslash afterwards.
      if (line[*pos] == '\\' && *pos + 1 < line.size()) raw += line[(*pos)++];
      raw += line[(*pos)++];
    }
    ++*pos;
    return Unescape(raw);
  }
  // A bare word ends at a blank or '=', so key=value splits into its two parts.
  while (*pos < line.size() && line[*pos] != ' ' && line[*pos] != '\t' && line[*pos] != '=')
    raw += line[(*pos)++];
  return raw;
}

bool ParseStep(const std::string& line, Step* step) {
  size_t pos = line.find_first_not_of(" \t");
  // Blank lines and lines whose first non-blank character is # are skipped, not run and not
  // reported.
  if (pos == std::string::npos || line[pos] == '#') return false;
  step->source = line.substr(pos);
  step->verb = ReadToken(line, &pos);
  // The command line of start and run-helper is taken verbatim.
  if (step->verb == "start" || step->verb == "run-helper") {
    size_t rest = line.find_first_not_of(" \t", pos);
    std::string text = rest == std::string::npos ? "" : line.substr(rest);
    // For run-helper, a leading quote makes the command one quoted token, its escapes undone and
    // whatever follows the closing quote dropped; start keeps its text untouched, quotes included.
    if (step->verb == "run-helper" && !text.empty() && text[0] == '"') {
      size_t p = rest;
      text = ReadToken(line, &p);
    }
    step->positional.push_back(text);
    return true;
  }
  while (pos < line.size()) {
    pos = line.find_first_not_of(" \t", pos);
    if (pos == std::string::npos) break;
    // Only an unquoted token can be a key: in "a"=b, "a" is positional and b is then stored under
    // an empty key.
    bool quoted = line[pos] == '"';
    std::string token = ReadToken(line, &pos);
    if (!quoted && pos < line.size() && line[pos] == '=') {
      ++pos;
      // key= at the end of a line stores an empty value.
      step->named[token] = pos < line.size() ? ReadToken(line, &pos) : "";
    } else {
      step->positional.push_back(token);
    }
  }
  return true;
}

// ---- steps ----------------------------------------------------------------

const std::string* Named(const Step& step, const char* key) {
  auto it = step.named.find(key);
  return it == step.named.end() ? nullptr : &it->second;
}

std::string Required(const Step& step, const char* key) {
  if (const std::string* value = Named(step, key)) return *value;
  // Only text= may also be given bare, as the first positional word: set-text id=5 hello.
  if (!step.positional.empty() && strcmp(key, "text") == 0) return step.positional[0];
  Say("usage: %s needs %s=\n", step.source.c_str(), key);
  // Exit code 2 marks a script error, apart from 1 for a failed test.
  exit(2);
}

// atoi gives 0 for a missing or non-numeric id; expect-size takes 0 as the dialog itself.
int ControlId(const Step& step) { return atoi(Required(step, "id").c_str()); }

HWND Control(const Step& step) {
  // Checked on every use, since the dialog may have closed after expect-dialog matched it.
  if (!session.dialog || !IsWindow(session.dialog)) Fail(step, "no dialog matched yet (use expect-dialog)");
  HWND control = GetDlgItem(session.dialog, ControlId(step));
  if (!control) Fail(step, "the dialog has no control with id " + Required(step, "id"));
  return control;
}

void StepStart(const Step& step) {
  // The script is UTF-8: the command line goes to the program in UTF-16, so
  // characters beyond the ANSI page arrive whole.
  std::wstring commandLine = WideOf(step.positional.empty() ? "" : step.positional[0]);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // CreateProcessW may write into its command line, so it gets a writable copy with a terminator.
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  std::wstring folder = WideOf(session.workingDir);
  // An empty folder passes null, so the target starts in the driver's own current folder.
  const wchar_t* cwd = folder.empty() ? nullptr : folder.c_str();
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, cwd, &startup, &session.target))
    Fail(step, "CreateProcess failed with error " + std::to_string(GetLastError()));
  session.started = true;
}

void StepExpectBox(const Step& step) {
  HWND box = nullptr;
  // Boxes are allowed here, so the wait ends on the first unanswered box.
  WaitFor(step, "a message box", true, [&] { return (box = FindTop(IsMessageBox)) != nullptr; });
  session.box = box;
  // Without the pause the button set could be read before every button is laid out.
  Sleep(50);  // the box shows itself before its last buttons are laid out
  std::string mismatch;
  // Only keys the step names are compared; every mismatch is gathered so one report shows all of
  // them.
  auto compare = [&](const char* key, const std::string& actual) {
    if (const std::string* expected = Named(step, key))
      if (*expected != actual)
        mismatch += std::string("  ") + key + " expected " + Quote(*expected) + "\n  " +
                    std::string(strlen(key), ' ') + " actual   " + Quote(actual) + "\n";
  };
  compare("caption", TextOf(box));
  compare("text", TextOf(GetDlgItem(box, BOX_TEXT_ID)));
  compare("buttons", ButtonSetOf(box));
  if (const std::string* icon = Named(step, "icon")) {
    std::string actual = IconOf(box);
    // A box whose icon colour could not be told passes any icon= except none, rather than failing
    // on a colour it may well have.
    bool unsure = actual == "icon" && *icon != "none";  // present, colour not told
    if (!unsure) compare("icon", actual);
  }
  if (!mismatch.empty()) {
    Say("FAIL %s\n%s", step.source.c_str(), mismatch.c_str());
    DescribeWindow(box);
    TerminateProcess(session.target.hProcess, 99);
    exit(1);
  }
}

void StepPress(const Step& step) {
  static const std::map<std::string, int> ids = {
      {"OK", IDOK}, {"CANCEL", IDCANCEL}, {"ABORT", IDABORT}, {"RETRY", IDRETRY},
      {"IGNORE", IDIGNORE}, {"YES", IDYES}, {"NO", IDNO}};
  std::string name = step.positional.empty() ? "" : step.positional[0];
  // Button names are case-insensitive: press ok and press OK are the same step.
  std::transform(name.begin(), name.end(), name.begin(), ::toupper);
  auto it = ids.find(name);
  if (it == ids.end()) { Say("usage: press OK|CANCEL|YES|NO|ABORT|RETRY|IGNORE\n"); exit(2); }
  HWND box = session.box;
  if (!box || !IsWindow(box)) Fail(step, "no message box matched yet (use expect-box)");
  HWND button = GetDlgItem(box, it->second);
  if (!button || !HasStyle(button, WS_VISIBLE)) Fail(step, "the box has no " + name + " button");
  // Posted, not sent, so the driver never blocks while the box handles the click.
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(it->second, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  // Marked answered before the wait, so a later expect-box cannot match the box while it is still
  // closing.
  session.answeredBoxes.insert(box);
  session.box = nullptr;
  WaitFor(step, "the box to close", true, [&] { return !IsWindow(box) || !IsWindowVisible(box); });
  // A destroyed window's handle can come back as a new window, which must not be skipped.
  if (!IsWindow(box)) session.answeredBoxes.erase(box);  // its handle may be reused
}

// with=ID: the dialog that has that control, where two share a caption.
void StepExpectDialog(const Step& step) {
  const std::string* caption = Named(step, "caption");
  const std::string* with = Named(step, "with");
  HWND dialog = nullptr;
  std::string what = caption ? "the dialog " + Quote(*caption) : "a dialog";
  // Boxes fail this wait; the first unanswered dialog in z order, with control `with` if given, is
  // taken and must then carry the caption, so a different dialog on top keeps the wait going.
  WaitFor(step, what, false, [&] {
    dialog = nullptr;
    for (HWND hwnd : TargetTopWindows()) {
      if (!IsDialog(hwnd) || session.answeredBoxes.count(hwnd)) continue;
      if (with && !GetDlgItem(hwnd, atoi(with->c_str()))) continue;
      dialog = hwnd;
      break;
    }
    return dialog && (!caption || TextOf(dialog) == *caption);
  });
  session.dialog = dialog;
}

void StepExpectControl(const Step& step) {
  HWND control = Control(step);
  std::string expected = Required(step, "text");
  // Polled, so a control whose text changes later still passes once it reads the expected text.
  WaitFor(step, "control " + Required(step, "id") + " to read " + Quote(expected), false,
          [&] { return TextOf(control) == expected; });
}

void StepExpectVisible(const Step& step) {
  HWND control = Control(step);
  // Any nonzero state means shown.
  bool expected = atoi(Required(step, "state").c_str()) != 0;
  WaitFor(step, "control " + Required(step, "id") + (expected ? " to be shown" : " to be hidden"), false,
          [&] { return HasStyle(control, WS_VISIBLE) == expected; });
}

// A window's size in pixels (id=0: the dialog itself), at least the given
// one: what a check of scaling on a high-DPI display can hold on to.
void StepExpectSize(const Step& step) {
  // id=0 takes the matched dialog without Control's checks, hence the check below.
  HWND window = ControlId(step) == 0 ? session.dialog : Control(step);
  if (!window || !IsWindow(window)) Fail(step, "no dialog matched yet (use expect-dialog)");
  RECT r;
  GetWindowRect(window, &r);
  // GetWindowRect includes the frame, so a dialog is measured at its outer edges.
  long width = r.right - r.left, height = r.bottom - r.top;
  // Both bounds are required; the step fails if either dimension falls short.
  if (width < atol(Required(step, "min-width").c_str()) || height < atol(Required(step, "min-height").c_str()))
    Fail(step, "size " + std::to_string(width) + "x" + std::to_string(height));
  Say("     size %ldx%ld\n", width, height);
}

void StepCheck(const Step& step) {
  // Sent to the control alone, so the dialog receives no click notification for the change.
  SendMessageA(Control(step), BM_SETCHECK, atoi(Required(step, "state").c_str()), 0);
}

void StepExpectCheck(const Step& step) {
  HWND control = Control(step);
  LRESULT expected = atoi(Required(step, "state").c_str());
  LRESULT actual = SendMessageA(control, BM_GETCHECK, 0, 0);
  if (actual != expected)
    Fail(step, "check state expected " + std::to_string(expected) + ", actual " + std::to_string(actual));
}

void StepSetText(const Step& step) {
  std::wstring text = WideOf(Required(step, "text"));
  // Sent in UTF-16 so characters beyond the ANSI page reach the control whole.
  SendMessageW(Control(step), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void StepClick(const Step& step) {
  HWND control = Control(step);
  // BN_CLICKED is zero, so wParam is just the id, which is what a procedure comparing the whole
  // wParam reacts to.
  PostMessageA(session.dialog, WM_COMMAND, MAKEWPARAM(ControlId(step), BN_CLICKED),
               reinterpret_cast<LPARAM>(control));
}

void StepLButtonDown(const Step& step) {
  // Posted straight to the control at client point (4,4), for a control that acts on the press
  // itself.
  PostMessageA(Control(step), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
}

void StepRunHelper(const Step& step) {
  std::string commandLine = step.positional.empty() ? "" : step.positional[0];
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION helper{};
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  // The helper runs in the driver's own folder, not the one cwd set for the target.
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &helper))
    Fail(step, "CreateProcess failed with error " + std::to_string(GetLastError()));
  DWORD code = 1;
  // The helper must finish within the same timeout as any wait, or the step fails.
  if (WaitForSingleObject(helper.hProcess, session.timeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(helper.hProcess, 99);
    Fail(step, "the helper did not finish");
  }
  GetExitCodeProcess(helper.hProcess, &code);
  CloseHandle(helper.hProcess);
  CloseHandle(helper.hThread);
  if (code != 0) Fail(step, "the helper ended with exit code " + std::to_string(code));
}

// The runner that reads our output takes the picture, then answers with a
// line on our standard input; run by hand, nothing waits.
void StepScreenshot(const Step& step) {
  Say("screenshot %s\n", step.positional.empty() ? "shot" : step.positional[0].c_str());
  if (GetFileType(GetStdHandle(STD_INPUT_HANDLE)) == FILE_TYPE_PIPE) {
    // fgets blocks until the runner's answer; the answer's content is not looked at, and end of
    // input also goes on.
    char answer[64];
    if (!fgets(answer, sizeof answer, stdin)) return;
  }
}

void StepExpectExit(const Step& step) {
  // With no code given, exit code 0 is expected.
  DWORD expected = step.positional.empty() ? 0 : static_cast<DWORD>(atoi(step.positional[0].c_str()));
  DWORD code = 0;
  // A box fails this wait, as in every wait but expect-box.
  WaitFor(step, "the program to end", false, [&] { return TargetExited(&code); });
  if (code != expected)
    Fail(step, "exit code expected " + std::to_string(expected) + ", actual " + std::to_string(code));
}

// The dialog's controls, as "id:class" joined by commas in the order the
// dialog made them, are exactly these.
void StepExpectChildren(const Step& step) {
  if (!session.dialog || !IsWindow(session.dialog)) Fail(step, "no dialog matched yet (use expect-dialog)");
  std::string expected = step.positional.empty() ? "" : step.positional[0];
  std::string actual;
  for (HWND child : Children(session.dialog)) {
    // Only direct children count; grandchildren such as a combo box's edit are skipped.
    if (GetParent(child) != session.dialog) continue;
    if (!actual.empty()) actual += ",";
    actual += std::to_string(GetDlgCtrlID(child)) + ":" + ClassOf(child);
  }
  if (actual != expected) Fail(step, "controls expected " + Quote(expected) + ", actual " + Quote(actual));
}

BOOL CALLBACK CollectAnyTargetWindow(HWND hwnd, LPARAM list) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  // Unlike CollectTargetWindow, hidden windows are kept too.
  if (pid == session.target.dwProcessId) reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
  return TRUE;
}

// Until the program ends: at no poll may it have a top-level window that is
// visible, or that is a dialog or a box even while hidden. Then the code.
void StepExpectExitWithoutWindow(const Step& step) {
  DWORD expected = step.positional.empty() ? 0 : static_cast<DWORD>(atoi(step.positional[0].c_str()));
  DWORD code = 0;
  WaitFor(step, "the program to end without a window", false, [&] {
    std::vector<HWND> found;
    EnumWindows(CollectAnyTargetWindow, reinterpret_cast<LPARAM>(&found));
    for (HWND hwnd : found) {
      // A hidden window is allowed only when it is not of the dialog class, so a hidden box fails
      // too.
      if (IsWindowVisible(hwnd) || ClassOf(hwnd) == "#32770") {
        Say("FAIL %s\n  the program has a window\n", step.source.c_str());
        DescribeWindow(hwnd);
        TerminateProcess(session.target.hProcess, 99);
        exit(1);
      }
    }
    return TargetExited(&code);
  });
  if (code != expected)
    Fail(step, "exit code expected " + std::to_string(expected) + ", actual " + std::to_string(code));
}

void StepWaitNoWindow(const Step& step) {
  // Only visible windows count, so a hidden top-level window does not hold this up.
  WaitFor(step, "the program's windows to close", false, [&] { return TargetTopWindows().empty(); });
}

void StepExpectNoBox(const Step& step) {
  // Watches for 500 ms unless a span is given; unlike WaitFor it fails only on a box, never on
  // time running out or the program's end.
  DWORD span = step.positional.empty() ? 500 : static_cast<DWORD>(atoi(step.positional[0].c_str()));
  DWORD start = GetTickCount();
  while (GetTickCount() - start < span) {
    if (HWND box = FindUnexpectedBox()) {
      Say("FAIL %s\n  unexpected message box\n", step.source.c_str());
      DescribeWindow(box);
      TerminateProcess(session.target.hProcess, 99);
      exit(1);
    }
    Sleep(POLL_MS);
  }
}

void RunStep(const Step& step) {
  const std::string& verb = step.verb;
  // Steps run in script order: cwd affects only a later start, and timeout only the waits after
  // it.
  if (verb == "start") StepStart(step);
  else if (verb == "cwd") session.workingDir = step.positional.empty() ? "" : step.positional[0];
  else if (verb == "timeout") session.timeoutMs = static_cast<DWORD>(atoi(step.positional.at(0).c_str()));
  else if (verb == "expect-box") StepExpectBox(step);
  else if (verb == "press") StepPress(step);
  else if (verb == "expect-dialog") StepExpectDialog(step);
  else if (verb == "expect-control") StepExpectControl(step);
  else if (verb == "expect-visible") StepExpectVisible(step);
  else if (verb == "check") StepCheck(step);
  else if (verb == "expect-size") StepExpectSize(step);
  else if (verb == "expect-check") StepExpectCheck(step);
  else if (verb == "set-text") StepSetText(step);
  else if (verb == "click") StepClick(step);
  else if (verb == "lbuttondown") StepLButtonDown(step);
  else if (verb == "run-helper") StepRunHelper(step);
  else if (verb == "screenshot") StepScreenshot(step);
  else if (verb == "expect-exit") StepExpectExit(step);
  else if (verb == "expect-exit-without-window") StepExpectExitWithoutWindow(step);
  else if (verb == "expect-children") StepExpectChildren(step);
  else if (verb == "wait-no-window") StepWaitNoWindow(step);
  else if (verb == "expect-no-box") StepExpectNoBox(step);
  else if (verb == "sleep") Sleep(static_cast<DWORD>(atoi(step.positional.at(0).c_str())));
  else if (verb == "terminate") { TerminateProcess(session.target.hProcess, 98); WaitForSingleObject(session.target.hProcess, 5000); }
  else { Say("usage: unknown step %s\n", Quote(verb).c_str()); exit(2); }
  // Reached only when the step passed, since every failure exits.
  Say("ok   %s\n", step.source.c_str());
}

void Usage() {
  Say("usage: driver.exe [-t MS] (-f SCRIPT | -e STEP)...\n"
      "steps: cwd DIR | start CMDLINE | timeout MS | expect-box caption= text= icon= buttons=\n"
      "       press OK|CANCEL|YES|NO|ABORT|RETRY|IGNORE | expect-dialog caption= [with=ID]\n"
      "       expect-control id= text= | expect-visible id= state=0|1\n"
      "       check id= state= | expect-check id= state= | expect-size id= min-width= min-height=\n"
      "       set-text id= TEXT | click id= | lbuttondown id= | run-helper CMDLINE\n"
      "       screenshot NAME | expect-exit CODE | wait-no-window | expect-no-box MS\n"
      "       expect-children ID:CLASS,... | expect-exit-without-window CODE\n"
      "       sleep MS | terminate\n");
  exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> lines;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Every argument is read before any step runs, so -t applies to all steps wherever it stands,
    // and -e and -f lines run in the order given.
    if (arg == "-t" && i + 1 < argc) {
      session.timeoutMs = static_cast<DWORD>(atoi(argv[++i]));
    } else if (arg == "-e" && i + 1 < argc) {
      lines.push_back(argv[++i]);
    } else if (arg == "-f" && i + 1 < argc) {
      // Read in binary, so line ends stay raw; the loop strips both \n and \r.
      FILE* script = fopen(argv[++i], "rb");
      if (!script) { Say("driver: cannot open %s\n", argv[i]); return 2; }
      char buffer[4096];
      // A line longer than 4095 bytes is read in pieces, each taken as its own step.
      while (fgets(buffer, sizeof buffer, script)) {
        std::string line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        lines.push_back(line);
      }
      fclose(script);
    } else {
      Usage();
    }
  }
  // With no steps given there is nothing to run: usage and exit code 2.
  if (lines.empty()) Usage();
  for (const std::string& line : lines) {
    Step step;
    if (ParseStep(line, &step)) RunStep(step);
  }
  DWORD code = 0;
  // A script must leave the program ended; one still running fails the run even when every step
  // passed.
  if (session.started && !TargetExited(&code)) {
    Say("FAIL end of script\n  the program is still running\n");
    DescribeAllWindows();
    TerminateProcess(session.target.hProcess, 99);
    return 1;
  }
  // Zero also when no start step ran.
  return 0;
}
