// Fault injection: every counted operation asks here whether this call fails.
#include <vector>
#include "native_internal.h"

namespace {

// A rule that fails call number nth of op, or with fromThenOn every later call too; e.g. nth 3
// fails calls 3, 4, 5 and on.
struct Fault {
    NativeOperation op;
    int nth;
    bool fromThenOn;
    int shortCount;
};

std::vector<Fault> faults;
int callCounts[NATIVE_OP_COUNT];
bool recording;
std::vector<std::string> journal;

}  // namespace

void NativeFailCall(NativeOperation op, int nth, bool fromThenOn, int shortCount) {
    faults.push_back(Fault{op, nth, fromThenOn, shortCount});
}

void NativeClearFaults() { faults.clear(); }

int NativeCallCount(NativeOperation op) { return callCounts[op]; }

// Counts the call before matching, so calls are numbered from 1; the first matching fault in the
// order added wins, and shortCount reads -1 when none hits.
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

// Switching on starts an empty journal; switching off keeps it for NativeRecordedCalls.
void NativeRecordCalls(bool on) {
    if (on) journal.clear();
    recording = on;
}

const std::vector<std::string>& NativeRecordedCalls() { return journal; }

bool NativeRecording() { return recording; }

void NativeNoteCall(const std::string& call) {
    if (recording) journal.push_back(call);
}

// Unlike NativeClearFaults, this also stops recording and zeroes every call count.
void NativeResetFaults() {
    faults.clear();
    recording = false;
    journal.clear();
    for (int& c : callCounts) c = 0;
}
