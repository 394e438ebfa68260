// The message pump that runs after every output write: it keeps the dialog
// painted and turns a click or key press on it into the abort question.
#pragma once
#include "platform.h"

enum PumpTreatment {
    PUMP_DISPATCH,      // translated and dispatched as usual
    PUMP_WAIT_CURSOR,   // the wait cursor is set again; the message is dropped
    PUMP_ASK_ABORT,     // aimed at the dialog: ask whether to abort
    PUMP_DISCARD,       // dropped without effect
};

// How the pump treats a message taken from the queue.
PumpTreatment SortPumpedMessage(UINT message, LPARAM lParam);

// Serves the queue until it is empty; true when the user confirmed aborting.
// A No lets the extraction go on; the messages behind the question stay queued.
bool PumpAndCheckAbort();
