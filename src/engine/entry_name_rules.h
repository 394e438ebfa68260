// The rules a stored name must follow to stay inside the destination folder.
// Plain code with no platform calls: the builder refuses the same names. The
// rules take bytes (ANSI or UTF-8 text) or UTF-16 units alike.
#pragma once

inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// False for an empty name, a ':' anywhere, a component that climbs out of its
// folder or names a device, and (with no destination in front) a rooted name.
bool IsSafeNameText(const char* name, bool hasDestination);

namespace name_rules {

template <typename C>
unsigned Unit(C c) { return static_cast<unsigned>(c) & (sizeof(C) == 1 ? 0xFFu : 0xFFFFu); }

template <typename C>
bool IsSeparator(C c) { return c == '\\' || c == '/'; }

template <typename C>
unsigned UpperAscii(C c) {
    unsigned u = Unit(c);
    return (u >= 'a' && u <= 'z') ? u - 'a' + 'A' : u;
}

// Windows drops trailing dots and blanks from a component, so "..", ". ."
// and "..." all climb out of their folder.
template <typename C>
bool IsDotsOnly(const C* start, const C* end) {
    int dots = 0;
    for (const C* c = start; c < end; ++c) {
        if (*c == '.') {
            ++dots;
        } else if (*c != ' ') {
            return false;
        }
    }
    return dots >= 2;
}

template <typename C>
bool SameUpper(const C* start, const C* end, const char* word) {
    const C* c = start;
    for (; c < end && *word != '\0'; ++c, ++word) {
        if (UpperAscii(*c) != Unit(*word)) return false;
    }
    return c == end && *word == '\0';
}

// Windows takes the superscripts one to three (U+00B9, U+00B2, U+00B3, the
// same bytes in the Western page) as the digit of COM and LPT devices too.
inline bool IsDeviceDigit(unsigned c) {
    return (c >= '1' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3;
}

// One list for both kinds of unit, each name ended by a NUL. Windows 9x also
// keeps the drivers it loads at boot as devices in every folder: the clock,
// the configuration, the memory managers, the SCSI manager and the file
// system helper.
inline constexpr char DEVICE_NAMES[] =
    "CON\0PRN\0AUX\0NUL\0CONIN$\0CONOUT$\0CLOCK$\0CONFIG$\0EMMXXXX0\0XMSXXXX0\0SCSIMGR$\0IFS$HLP$\0";

// A device name reaches the device whatever folder is in front of it and
// whatever extension follows it.
template <typename C>
bool IsDeviceName(const C* start, const C* end) {
    const C* stem = start;
    while (stem < end && *stem != '.') ++stem;
    while (stem > start && stem[-1] == ' ') --stem;
    for (const char* device = DEVICE_NAMES; *device != '\0';) {
        if (SameUpper(start, stem, device)) return true;
        while (*device++ != '\0') {
        }
    }
    if (stem - start != 4 || !IsDeviceDigit(Unit(stem[-1]))) return false;
    return SameUpper(start, stem - 1, "COM") || SameUpper(start, stem - 1, "LPT");
}

template <typename C>
bool IsSafeComponent(const C* start, const C* end) {
    return !IsDotsOnly(start, end) && !IsDeviceName(start, end);
}

}  // namespace name_rules

// IsSafeNameText for a name in any unit: bytes or UTF-16.
template <typename C>
bool IsSafeNameUnits(const C* name, bool hasDestination) {
    if (name[0] == '\0') return false;
    // Without a destination in front the name itself would be the path: a
    // leading separator is then the drive's root or a UNC server.
    if (!hasDestination && name_rules::IsSeparator(name[0])) return false;
    const C* start = name;
    for (const C* c = name;; ++c) {
        if (*c == ':') return false;
        if (*c != '\0' && !name_rules::IsSeparator(*c)) continue;
        if (!name_rules::IsSafeComponent(start, c)) return false;
        if (*c == '\0') return true;
        start = c + 1;
    }
}
