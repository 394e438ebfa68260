#include "launch/launch_state.h"

// The process entry: there is no C runtime, so nothing has run before this
// and nothing runs after ExitProcess. Windows enters here with the stack only
// 4-byte aligned on i686, hence the realignment.
extern "C" __attribute__((force_align_arg_pointer)) void ProgramEntry() {
    RestrictLibrarySearch();
    char* tail = FindCommandTail(GetCommandLineA());
    ExitProcess(LaunchMain(GetModuleHandleA(nullptr), tail));
}
