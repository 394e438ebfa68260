// Stored names are written under the destination folder and nowhere else.
// A name that would leave it - a ".." component, a drive prefix, a rooted or
// UNC name with no destination in front, a device - is refused before any
// folder or file is made for its entry.
#include "engine/entry_extract.h"
#include "engine/entry_name_rules.h"
#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "launch/messages.h"
#include "launch/text_util.h"

bool IsSafeEntryName(const char* name) { return IsSafeNameText(name, unzipState.destFolder[0] != '\0'); }

void CheckEntryName(const char* name, uint16_t storedLength) {
    // A NUL inside the stored name would cut the path short while the entry's
    // kind (folder or file) is still read from its last stored byte.
    if (TextLength(name) == storedLength && IsSafeEntryName(name)) return;
    wsprintfA(launchState.messageBuffer, GetMessage(MSG_UNSAFE_NAME), name);
    ReportFailure(launchState.messageBuffer);
}
