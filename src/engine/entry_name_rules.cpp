// Names that would leave the destination: a ".." component, a drive prefix,
// a rooted or UNC name with no destination in front, a device.
#include "engine/entry_name_rules.h"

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

bool IsSafeNameText(const char* name, bool hasDestination) {
    if (name[0] == '\0') return false;
    // Without a destination in front the name itself would be the path: a
    // leading separator is then the drive's root or a UNC server.
    if (!hasDestination && IsPathSeparator(name[0])) return false;
    const char* start = name;
    for (const char* c = name;; ++c) {
        if (*c == ':') return false;
        if (*c != '\0' && !IsPathSeparator(*c)) continue;
        if (!IsSafeComponent(start, c)) return false;
        if (*c == '\0') return true;
        start = c + 1;
    }
}
