// The engine state of the process. Zero at start; the launch fills it in.
#include "engine/unzip_state.h"

UnzipState unzipState;
