// The abort trap: the one way a reported failure leaves the code that found it.
// Arming marks a resume point; a resume abandons everything in between.
#pragma once
#include "platform.h"

enum AbortCode { ABORT_CANCELLED = 1, ABORT_FAILED = 2 };

struct AbortTrap {
    PlatformJumpBuffer buffer;
    int code;
};

// The trap of the running extraction, or null when none runs: then the armed
// trap is the launch trap.
extern AbortTrap* extractionTrap;

// Makes `trap` (with code 0) the one a failure resumes; the caller arms it at
// once, in the same function, with TRAP_RESUMED.
void TakeExtractionTrap(AbortTrap* trap);
// The set-jump of `trap`: false when it is armed, true when a failure came
// back to it, with trap.code saying which. C allows a set-jump only as a whole
// condition (or a statement of its own), so it is written only as
//     if (TRAP_RESUMED(trap)) ...
#define TRAP_RESUMED(trap) PLATFORM_TRAP_SET((trap).buffer)

// Resumes the armed trap with `code`. At the launch trap the run ends at once
// with the failure's exit code and no teardown, so that resume is ExitProcess: it must
// never unwind through the dialog manager's frames, and a failure outside an
// extraction can only come from inside the dialog.
[[noreturn]] void ResumeTrap(int code);
// Disarms the extraction trap; the launch trap is the armed one again.
void DisarmExtractionTrap();
