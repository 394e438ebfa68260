// The Run, Help and About buttons: handing the image to the registered
// archiver, and the two information boxes.
#pragma once
#include <stdint.h>
#include "platform.h"

enum ArchiverSizes {
    COMMAND_BUFFER_SIZE = 264,
    COMMAND_READ_SIZE = 261,
    HELP_BUFFER_SIZE = 500,
    ABOUT_BUFFER_SIZE = 496,
};

// Turns the registered command in `command` (a buffer of `capacity` bytes)
// into the command line that opens `imagePath`; false, leaving no usable
// command, when the line would not fit.
bool ComposeArchiverCommand(char* command, int capacity, const char* imagePath, uint32_t flags);
// True when the archiver was started; message 27 when none is registered or
// Shift is held.
bool LaunchArchiver();
void ShowHelp();
void ShowAbout(HWND dialog);
