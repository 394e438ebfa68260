// The question before an existing file is replaced: Yes writes it, No skips
// the entry, Cancel ends the run.
#include "engine/entry_extract.h"
#include "engine/output_stage.h"
#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "launch/messages.h"
#include "launch/text_util.h"
#include "ui/shown_names.h"

bool ConfirmOverwrite() {
    UnzipState& state = unzipState;
    if (state.overwriteWithoutPrompt) return true;
    // A plain entry's file is made here if nothing has its name, and that
    // one call answers the question. An encrypted entry still has its
    // password gate to pass, which may refuse it: it only looks. Where the
    // creation failed, a search looks, as before, for what is in the way.
    if (!state.entryEncrypted) {
        HFILE file = OpenEntryFile(CREATE_NEW);
        if (file != HFILE_ERROR) {
            state.outputFile = file;
            return true;
        }
    }
    if (state.entryWide ? !PathExists(state.entryPathW) : !PathExists(state.entryPath)) return true;
    // The box stops the run for as long as it is up: the meter should show
    // where it stopped. The mark stays, so the next step is not delayed.
    if (state.meterVisible) RefreshMeter(true);
    NoteCurrentFileName();
    int answer = ShowNamedBox(MB_YESNOCANCEL, MSG_ASK_OVERWRITE, state.currentFileNameW);
    if (answer == IDCANCEL) ResumeTrap(ABORT_CANCELLED);
    return answer == IDYES;
}
