#include "launch/launch_state.h"

char* FindCommandTail(char* commandLine) {
    if (!*commandLine) return commandLine;
    // A quoted program name may hold spaces; its end is the closing quote.
    // The search starts at the second character, past an opening quote.
    char end = commandLine[0] == '"' ? '"' : ' ';
    char* cursor = commandLine + 1;
    while (*cursor && *cursor != end) ++cursor;
    return *cursor ? cursor + 1 : cursor;
}

// The process entry: there is no C runtime, so nothing has run before this
// and nothing runs after ExitProcess. Windows enters here with the stack only
// 4-byte aligned on i686, hence the realignment.
extern "C" __attribute__((force_align_arg_pointer)) void ProgramEntry() {
    char* tail = FindCommandTail(GetCommandLineA());
    ExitProcess(LaunchMain(GetModuleHandleA(nullptr), tail));
}
