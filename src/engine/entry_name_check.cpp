// Stored names are written under the destination folder and nowhere else.
// A name that would leave it - a ".." component, a drive prefix, a rooted or
// UNC name with no destination in front, a device - is refused before any
// folder or file is made for its entry. A name stored in UTF-8 is checked in
// the UTF-16 form that the wide file calls receive, so no later conversion
// can change what it means.
#include "engine/entry_extract.h"
#include "engine/unzip_state.h"
#include "engine/zip_records.h"
#include "launch/launch_state.h"
#include "launch/messages.h"
#include "launch/text_util.h"
#include "ui/shown_names.h"

namespace {

unsigned Unit(char c) { return (unsigned char)c; }
unsigned Unit(WCHAR c) { return c; }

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
        if (UpperAscii(*c) != (unsigned char)*word) return false;
    }
    return c == end && *word == '\0';
}

// Windows takes the superscripts one to three (U+00B9, U+00B2, U+00B3, the
// same bytes in the Western page) as the digit of COM and LPT devices too.
bool IsDeviceDigit(unsigned c) {
    return (c >= '1' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3;
}

// A device name reaches the device whatever folder is in front of it and
// whatever extension follows it.
template <typename C>
bool IsDeviceName(const C* start, const C* end) {
    const C* stem = start;
    while (stem < end && *stem != '.') ++stem;
    while (stem > start && stem[-1] == ' ') --stem;
    static const char* const DEVICES[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : DEVICES) {
        if (SameUpper(start, stem, device)) return true;
    }
    if (stem - start != 4 || !IsDeviceDigit(Unit(stem[-1]))) return false;
    return SameUpper(start, stem - 1, "COM") || SameUpper(start, stem - 1, "LPT");
}

template <typename C>
bool IsSafeComponent(const C* start, const C* end) {
    return !IsDotsOnly(start, end) && !IsDeviceName(start, end);
}

template <typename C>
bool IsSafeName(const C* name) {
    if (name[0] == '\0') return false;
    // Without a destination in front the name itself would be the path: a
    // leading separator is then the drive's root or a UNC server.
    if (unzipState.destFolder[0] == '\0' && (name[0] == '\\' || name[0] == '/')) return false;
    const C* start = name;
    for (const C* c = name;; ++c) {
        if (*c == ':') return false;
        if (*c != '\0' && *c != '\\' && *c != '/') continue;
        if (!IsSafeComponent(start, c)) return false;
        if (*c == '\0') return true;
        start = c + 1;
    }
}

}  // namespace

bool IsSafeEntryName(const char* name) { return IsSafeName(name); }
bool IsSafeEntryName(const WCHAR* name) { return IsSafeName(name); }

void CheckEntryName(uint16_t storedLength) {
    UnzipState& state = unzipState;
    // A NUL inside the stored name would cut the path short while the entry's
    // kind (folder or file) is still read from its last stored byte.
    bool safe = TextLength(state.entryPath) == storedLength;
    state.entryWide = (state.entryHeader.flags & ENTRY_FLAG_UTF8_NAME) != 0;
    if (!state.entryWide) {
        WidenName(state.currentFileNameW, state.entryPath);
        if (!safe || !IsSafeEntryName(state.entryPath)) ReportNamedFailure(MSG_UNSAFE_NAME, state.currentFileNameW);
        return;
    }
    safe = DecodeUtf8(state.entryPath, storedLength, state.entryPathW) && safe;
    MemCopy(state.currentFileNameW, state.entryPathW, sizeof state.entryPathW);
    if (!safe || !IsSafeEntryName(state.entryPathW)) ReportNamedFailure(MSG_UNSAFE_NAME, state.currentFileNameW);
    if (SystemHasWideCalls()) {
        WidenName(state.destFolderW, state.destFolder);
        return;
    }
    // Without wide file calls the name goes on in the ANSI page, and from
    // here on takes the way of any other ANSI name.
    if (!NarrowExactly(state.entryPathW, state.entryPath)) {
        ReportNamedFailure(MSG_NAME_NOT_IN_PAGE, state.currentFileNameW);
    }
    state.entryWide = false;
    if (!IsSafeEntryName(state.entryPath)) ReportNamedFailure(MSG_UNSAFE_NAME, state.currentFileNameW);
}
