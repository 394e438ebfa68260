// Fault injection: every counted operation asks here whether this call fails.
#include <vector>
#include "native_internal.h"

namespace {

struct Fault {
    NativeOperation op;
    int nth;
    bool fromThenOn;
    int shortCount;
};

std::vector<Fault> faults;
int callCounts[NATIVE_OP_COUNT];

}  // namespace

void NativeFailCall(NativeOperation op, int nth, bool fromThenOn, int shortCount) {
    faults.push_back(Fault{op, nth, fromThenOn, shortCount});
}

void NativeClearFaults() { faults.clear(); }

int NativeCallCount(NativeOperation op) { return callCounts[op]; }

bool NativeFaultHits(NativeOperation op, int* shortCount) {
    int call = ++callCounts[op];
    if (shortCount) *shortCount = -1;
    for (const Fault& f : faults) {
        if (f.op != op) continue;
        if (call == f.nth || (f.fromThenOn && call > f.nth)) {
            if (shortCount) *shortCount = f.shortCount;
            return true;
        }
    }
    return false;
}

void NativeResetFaults() {
    faults.clear();
    for (int& c : callCounts) c = 0;
}
