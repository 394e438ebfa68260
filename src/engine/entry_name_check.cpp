// Stored names are written under the destination folder and nowhere else.
// A name that would leave it - a ".." component, a drive prefix, a rooted or
// UNC name with no destination in front, a device - is refused before any
// folder or file is made for its entry. A name stored in UTF-8 is checked in
// the UTF-16 form that the wide file calls receive, so no later conversion
// can change what it means.
#include "engine/entry_extract.h"
#include "engine/entry_name_rules.h"
#include "engine/unzip_state.h"
#include "engine/zip_records.h"
#include "launch/launch_state.h"
#include "launch/messages.h"
#include "launch/text_util.h"
#include "ui/shown_names.h"

bool IsSafeEntryName(const char* name) { return IsSafeNameText(name, unzipState.destFolder[0] != '\0'); }
bool IsSafeEntryName(const WCHAR* name) { return IsSafeNameUnits(name, unzipState.destFolder[0] != '\0'); }

void CheckEntryName(uint16_t storedLength) {
    UnzipState& state = unzipState;
    // A NUL inside the stored name would cut the path short while the entry's
    // kind (folder or file) is still read from its last stored byte.
    bool safe = TextLength(state.entryPath) == storedLength;
    state.entryWide = (state.entryHeader.flags & ENTRY_FLAG_UTF8_NAME) != 0;
    if (!state.entryWide) {
        // Windows reads the bytes through the ANSI page, where a pair of them
        // may be a superscript digit that makes a device of the name: COM\xA9\xF6
        // is "COM¹" in 949. The widened name has to pass as well.
        WidenName(state.currentFileNameW, state.entryPath);
        if (!safe || !IsSafeEntryName(state.entryPath) || !IsSafeEntryName(state.currentFileNameW)) {
            ReportNamedFailure(MSG_UNSAFE_NAME, state.currentFileNameW);
        }
        // A destination made in UTF-16 takes every name in that form.
        if (state.destWide) {
            MemCopy(state.entryPathW, state.currentFileNameW, sizeof state.entryPathW);
            state.entryWide = true;
        }
        return;
    }
    safe = DecodeUtf8(state.entryPath, storedLength, state.entryPathW) && safe;
    MemCopy(state.currentFileNameW, state.entryPathW, sizeof state.entryPathW);
    if (!safe || !IsSafeEntryName(state.entryPathW)) ReportNamedFailure(MSG_UNSAFE_NAME, state.currentFileNameW);
    if (SystemHasWideCalls()) {
        if (!state.destWide) WidenName(state.destFolderW, state.destFolder);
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
