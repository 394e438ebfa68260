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

// Arms `trap` as the extraction trap; yields 0 on arming and the resume code
// (ABORT_CANCELLED or ABORT_FAILED) when a failure comes back to it.
#define ARM_EXTRACTION_TRAP(trap) \
    (extractionTrap = &(trap), (trap).code = 0, PLATFORM_TRAP_SET((trap).buffer) ? (trap).code : 0)

// Resumes the armed trap with `code`. At the launch trap the run ends at once
// with exit code 0 and no teardown, so that resume is ExitProcess(0): it must
// never unwind through the dialog manager's frames, and a failure outside an
// extraction can only come from inside the dialog.
[[noreturn]] void ResumeTrap(int code);
// Disarms the extraction trap; the launch trap is the armed one again.
void DisarmExtractionTrap();
