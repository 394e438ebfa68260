// Stands in for the archiver in the tests of the Run button: writes the
// command line it was started with, byte for byte, to the file named by
// ECHOARGS_OUT, or to echoargs.txt beside itself.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstring>

int main() {
  char target[MAX_PATH * 2];
  DWORD length = GetEnvironmentVariableA("ECHOARGS_OUT", target, sizeof target);
  if (length == 0 || length >= sizeof target) {
    length = GetModuleFileNameA(nullptr, target, MAX_PATH);
    char* slash = strrchr(target, '\\');
    strcpy(slash ? slash + 1 : target, "echoargs.txt");
  }
  HANDLE file = CreateFileA(target, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  const char* line = GetCommandLineA();
  DWORD written = 0;
  BOOL ok = WriteFile(file, line, static_cast<DWORD>(strlen(line)), &written, nullptr);
  CloseHandle(file);
  return ok ? 0 : 1;
}
