#include "launch/abort_trap.h"
#include "launch/launch_state.h"

AbortTrap* extractionTrap;

void ResumeTrap(int code) {
    if (code == ABORT_CANCELLED) launchState.exitCode = EXIT_CANCELLED;
    if (extractionTrap) {
        extractionTrap->code = code;
        PLATFORM_TRAP_JUMP(extractionTrap->buffer);
    }
    // The launch trap. Outside an extraction a failure can only be reported
    // from inside the dialog manager's modal loop (or before it starts), and
    // jumping back into LaunchMain would unwind through system frames that
    // were never meant to be left that way. The launch trap ends the run with
    // the failure's exit code and no teardown anyway, so ending the process
    // here is the same outcome without crossing those frames. Only the run's
    // temporary folder is not left behind.
    RemoveTempFolder();
    ExitProcess(static_cast<UINT>(ScriptExitCode(launchState.exitCode)));
}

void TakeExtractionTrap(AbortTrap* trap) {
    trap->code = 0;
    extractionTrap = trap;
}

void DisarmExtractionTrap() {
    extractionTrap = nullptr;
}
