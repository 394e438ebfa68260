// An installer image's own window while it unzips into its temporary folder
// (the author's title, what is being prepared, the meter and Cancel), and
// the unzip without the main dialog that it and a silent run share.
#pragma once
#include "platform.h"

// Unzips into the folder already settled: `window` (the progress window)
// owns the password prompt and the boxes, or there is no window at all in a
// silent run. A complete unzip sets the exit code 0.
void UnzipUnattended(HWND window);
INT_PTR CALLBACK ProgressWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
