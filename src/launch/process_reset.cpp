#include "engine/unzip_state.h"
#include "launch/abort_trap.h"
#include "launch/launch_state.h"
#include "launch/sfx_config.h"
#include "launch/text_util.h"
#include "resources/packed_store.h"

// A real process starts with every global zero. The native build runs the
// program many times in one process, so it calls this before each run; the
// configuration block itself is the image's and is left alone.
void ResetProcessState() {
    MemFill(&launchState, 0, sizeof launchState);
    MemFill(&unzipState, 0, sizeof unzipState);
    MemFill(&sfxConfig, 0, sizeof sfxConfig);
    unzipState.archiveFile = HFILE_ERROR;
    extractionTrap = nullptr;
    ForgetMessageTable();
}
