// Stands in for the archiver in the tests of the Run button, and for the
// author's program in those of installer mode: writes the command line it was
// started with (in UTF-8) to the file named by ECHOARGS_OUT, or to
// echoargs.txt beside itself. With ECHOARGS_EXIT set it also writes its
// working folder on a second line ("cwd=..."), leaves a folder and a file
// there when ECHOARGS_LITTER is set, and exits with that code.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
  return out;
}

bool WriteAll(const wchar_t* path, const std::string& text) {
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == text.size();
}

}  // namespace

int main() {
  wchar_t target[MAX_PATH * 2];
  DWORD length = GetEnvironmentVariableW(L"ECHOARGS_OUT", target, MAX_PATH * 2);
  if (length == 0 || length >= MAX_PATH * 2) {
    length = GetModuleFileNameW(nullptr, target, MAX_PATH);
    wchar_t* slash = wcsrchr(target, L'\\');
    wcscpy(slash ? slash + 1 : target, L"echoargs.txt");
  }
  std::string text = Utf8(GetCommandLineW());
  char exitText[32];
  DWORD exitLength = GetEnvironmentVariableA("ECHOARGS_EXIT", exitText, sizeof exitText);
  bool reportFolder = exitLength > 0 && exitLength < sizeof exitText;
  if (reportFolder) {
    wchar_t folder[MAX_PATH * 2];
    GetCurrentDirectoryW(MAX_PATH * 2, folder);
    text += "\ncwd=" + Utf8(folder);
    if (GetEnvironmentVariableA("ECHOARGS_LITTER", nullptr, 0) > 0) {
      CreateDirectoryW(L"made", nullptr);
      CreateDirectoryW(L"made\\deeper", nullptr);
      WriteAll(L"made\\deeper\\log.txt", "left by the program");
    }
  }
  if (!WriteAll(target, text)) return 1;
  return reportFolder ? std::atoi(exitText) : 0;
}
