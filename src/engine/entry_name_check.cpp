// Stored names are written under the destination folder and nowhere else.
// A name that would leave it - a ".." component, a drive prefix, a rooted or
// UNC name with no destination in front, a device - is refused before any
// folder or file is made for its entry.
#include "engine/entry_extract.h"
#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "launch/messages.h"
#include "launch/text_util.h"

static char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }

// Windows drops trailing dots and blanks from a component, so "..", ". ."
// and "..." all climb out of their folder.
static bool IsDotsOnly(const char* start, const char* end) {
    int dots = 0;
    for (const char* c = start; c < end; ++c) {
        if (*c == '.') {
            ++dots;
        } else if (*c != ' ') {
            return false;
        }
    }
    return dots >= 2;
}

static bool SameUpper(const char* start, const char* end, const char* word) {
    const char* c = start;
    for (; c < end && *word != '\0'; ++c, ++word) {
        if (UpperAscii(*c) != *word) return false;
    }
    return c == end && *word == '\0';
}

// A device name reaches the device whatever folder is in front of it and
// whatever extension follows it.
static bool IsDeviceName(const char* start, const char* end) {
    const char* stem = start;
    while (stem < end && *stem != '.') ++stem;
    while (stem > start && stem[-1] == ' ') --stem;
    static const char* const DEVICES[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : DEVICES) {
        if (SameUpper(start, stem, device)) return true;
    }
    if (stem - start != 4 || stem[-1] < '1' || stem[-1] > '9') return false;
    return SameUpper(start, stem - 1, "COM") || SameUpper(start, stem - 1, "LPT");
}

static bool IsSafeComponent(const char* start, const char* end) {
    return !IsDotsOnly(start, end) && !IsDeviceName(start, end);
}

bool IsSafeEntryName(const char* name) {
    if (name[0] == '\0') return false;
    // Without a destination in front the name itself would be the path: a
    // leading separator is then the drive's root or a UNC server.
    if (unzipState.destFolder[0] == '\0' && IsPathSeparator(name[0])) return false;
    const char* start = name;
    for (const char* c = name;; ++c) {
        if (*c == ':') return false;
        if (*c != '\0' && !IsPathSeparator(*c)) continue;
        if (!IsSafeComponent(start, c)) return false;
        if (*c == '\0') return true;
        start = c + 1;
    }
}

void CheckEntryName(const char* name, uint16_t storedLength) {
    // A NUL inside the stored name would cut the path short while the entry's
    // kind (folder or file) is still read from its last stored byte.
    if (TextLength(name) == storedLength && IsSafeEntryName(name)) return;
    wsprintfA(launchState.messageBuffer, GetMessage(MSG_UNSAFE_NAME), name);
    ReportFailure(launchState.messageBuffer);
}
