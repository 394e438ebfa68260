// A small stand-in program with message boxes and a dialog, used to check
// the driver itself before any expectation on the stub is trusted.
//   testee.exe error | question | plain | dialog
// The exit code is the id of the last button pressed.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char CAPTION[] = "Morvek Self-Extractor";

// Builds an in-memory dialog template: header, then one item per control,
// every item aligned to four bytes, strings in UTF-16.
struct TemplateWriter {
  std::vector<WORD> words;
  void Align() { if (words.size() % 2) words.push_back(0); }
  void Dword(DWORD value) { words.push_back(LOWORD(value)); words.push_back(HIWORD(value)); }
  void Text(const char* text) { while (*text) words.push_back(static_cast<unsigned char>(*text++)); words.push_back(0); }
  void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classAtom, const char* text) {
    Align();
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    for (short v : {x, y, cx, cy}) words.push_back(static_cast<WORD>(v));
    words.push_back(id);
    words.push_back(0xFFFF);
    words.push_back(classAtom);
    Text(text);
    words.push_back(0);
  }
};

std::vector<WORD> DialogTemplate() {
  TemplateWriter t;
  t.Dword(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT);
  t.Dword(0);
  t.words.push_back(5);  // item count
  for (short v : {20, 20, 200, 80}) t.words.push_back(static_cast<WORD>(v));
  t.words.push_back(0);  // no menu
  t.words.push_back(0);  // default class
  t.Text("Testee Dialog");
  t.words.push_back(8);
  t.Text("MS Sans Serif");
  const WORD BUTTON = 0x0080, EDIT = 0x0081, STATIC = 0x0082;
  t.Item(WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 6, 6, 120, 12, 106, EDIT, "");
  t.Item(WS_TABSTOP | BS_AUTOCHECKBOX, 6, 22, 120, 10, 102, BUTTON, "&Overwrite");
  t.Item(WS_TABSTOP | BS_DEFPUSHBUTTON, 140, 6, 50, 14, 1, BUTTON, "&Go");
  t.Item(WS_TABSTOP | BS_PUSHBUTTON, 140, 24, 50, 14, 2, BUTTON, "&Close");
  t.Item(SS_CENTER | SS_NOPREFIX, 0, 60, 200, 8, 109, STATIC, "");
  return t.words;
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message != WM_COMMAND) return FALSE;
  if (wParam == IDCANCEL) { EndDialog(dialog, IDCANCEL); return TRUE; }
  if (wParam != IDOK) return FALSE;
  char folder[300] = "";
  GetDlgItemTextA(dialog, 106, folder, sizeof folder);
  if (strcmp(folder, "box") == 0) {
    MessageBoxA(dialog, "A box owned by the dialog", CAPTION, MB_OK | MB_ICONERROR);
  }
  std::string status = std::string("got ") + folder + " check=" +
                       (IsDlgButtonChecked(dialog, 102) ? "1" : "0");
  SetDlgItemTextA(dialog, 109, status.c_str());
  return FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  std::string mode = commandLine;
  if (mode == "error") return MessageBoxA(nullptr, "Broken.\nSecond line.", CAPTION, MB_OK | MB_ICONERROR);
  if (mode == "question") return MessageBoxA(nullptr, "Go on?", CAPTION, MB_YESNO | MB_ICONQUESTION);
  if (mode == "plain") return MessageBoxA(nullptr, "Plain words", "Other Caption", MB_OKCANCEL);
  if (mode == "dialog") {
    std::vector<WORD> dialogTemplate = DialogTemplate();
    return static_cast<int>(DialogBoxIndirectParamA(
        instance, reinterpret_cast<LPCDLGTEMPLATEA>(dialogTemplate.data()), nullptr, DialogProc, 0));
  }
  return 100;
}
