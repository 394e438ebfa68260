// The message catalogue (indices 0 to 53) and the one failure path:
// report in a box, then resume the armed abort trap.
#pragma once
#include "platform.h"
#include "launch/abort_trap.h"
#undef GetMessage  // ours is the catalogue lookup, never the Win32 message loop call

enum MessageIndex {
    MSG_INCOMPLETE = 0,
    MSG_INSERT_DISK = 1,
    MSG_INSERT_LAST_DISK = 2,
    MSG_PASSWORD_AGAIN = 3,     // the prompt's text after a wrong password
    MSG_WRONG_LABEL = 4,
    MSG_NO_PASSWORD = 5,
    MSG_BAD_PASSWORD = 6,
    MSG_KEY_NOAUTO = 7,
    MSG_SETUP = 8,
    MSG_KEY_AUTO = 9,
    MSG_NEEDS_WIN95 = 10,
    MSG_ASK_ABORT = 11,
    MSG_PREPARING = 12,         // the progress window's line, naming the title
    MSG_ABORTED = 13,
    MSG_ASK_OVERWRITE = 16,
    MSG_NO_FOLDER = 17,
    MSG_UNZIPPED = 21,
    MSG_CANT_START = 26,        // the program to run after the unzip could not be started
    MSG_INTRO = 22,
    MSG_NOT_UNZIPPED = 23,      // the program to run is a file this run did not write
    MSG_UNSAFE_ARGUMENT = 24,   // an argument a batch program would not take as data
    MSG_NO_ARCHIVER = 27,
    MSG_CANT_CREATE = 28,
    MSG_BAD_METHOD = 29,
    MSG_BAD_CRC = 30,
    MSG_BAD_HEADER = 31,
    MSG_CANT_CREATE_FOLDER = 32,
    MSG_UNSAFE_NAME = 33,       // a stored name that would leave the destination
    MSG_UNZIPPING = 34,
    MSG_WRITE_ERROR = 35,
    MSG_READ_ERROR = 36,
    MSG_IO_ERROR = 37,
    MSG_HELP = 38,
    MSG_DAMAGED = 39,
    MSG_PATH_TOO_LONG = 40,     // an output path longer than a path may be
    MSG_SIZES_DEFERRED = 41,    // an entry whose sizes follow its data only
    MSG_NAME_NOT_IN_PAGE = 42,  // a UTF-8 name the ANSI page cannot hold exactly
    MSG_ZIP64_SIZES = 25,       // a size marked for the ZIP64 field that is not there
    MSG_LZMA_REFUSED = 43,      // LZMA properties out of range, or more memory than allowed
    MSG_ABOUT = 44,
    MSG_NOT_AUTHENTIC = 46,     // AES data whose authentication code differs
    MSG_BAD_DRIVE = 45,
    MSG_LZMA_DAMAGED = 47,      // an LZMA stream that breaks its rules, whatever its CRC
    MSG_BROWSE_TITLE = 48,
    MSG_TEMP = 49,
    MSG_NAME_TOO_LONG = 50,
    MSG_THIS_FILE = 51,
    MSG_MAIN_DIALOG = 52,
    MSG_PROGRESS_DIALOG = 53,   // an installer image's window while it unzips
    MSG_COUNT = 54,
};

// Read-error codes shown after message 36.
enum ReadErrorCode {
    READ_ERROR_NAME = 1,
    READ_ERROR_FILL = 2,
    READ_ERROR_LOCAL_HEADER_SPANNED = 3,
    READ_ERROR_LOCAL_HEADER = 4,
    READ_ERROR_CENTRAL_HEADER = 6,
    READ_ERROR_END_RECORD = 7,
    READ_ERROR_SIGNATURE_SPANNED = 8,
    READ_ERROR_SIGNATURE = 9,
    READ_ERROR_ENCRYPTION_HEADER = 14,
};

extern const char SFX_CAPTION[];        // "Morvek Self-Extractor"
extern const char TEXT_HEADER_CORRUPT[];

const char* GetMessage(int index);
[[noreturn]] void ReportFailure(const char* text);
[[noreturn]] void ReportHeaderCorrupt();
[[noreturn]] void ReportReadError(int code);
// ReportFailure with message `message` naming `name` (and up to two numbers),
// shown with the name's own characters.
[[noreturn]] void ReportNamedFailure(int message, const WCHAR* name, DWORD first = 0, DWORD second = 0);
[[noreturn]] void ReportNamedFailure(int message, const char* name);
[[noreturn]] void AbortQuietly();
bool AskOkCancel(const char* text);
