// The question before an existing file is replaced: Yes writes it, No skips
// the entry, Cancel ends the run.
#include "engine/entry_extract.h"
#include "engine/output_stage.h"
#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "launch/messages.h"
#include "launch/text_util.h"

bool ConfirmOverwrite() {
    UnzipState& state = unzipState;
    if (state.overwriteWithoutPrompt) return true;
    if (!PathExists(state.entryPath)) return true;
    // The box stops the run for as long as it is up: the meter should show
    // where it stopped. The mark stays, so the next step is not delayed.
    if (state.meterVisible) RefreshMeter(true);
    TextCopy(state.currentFileName, state.entryPath, PATH_BUFFER_SIZE);
    wsprintfA(launchState.messageBuffer, GetMessage(MSG_ASK_OVERWRITE), state.currentFileName);
    int answer = MessageBoxA(state.ownerWindow, launchState.messageBuffer, SFX_CAPTION, MB_YESNOCANCEL);
    if (answer == IDCANCEL) ResumeTrap(ABORT_CANCELLED);
    return answer == IDYES;
}
