// How names appear in the texts the user sees: the file-name part of a path,
// formatting a name into a fixed buffer without ever writing past it, and
// showing texts that name entries with the names' own characters.
#pragma once
#include "platform.h"

// What follows the last backslash or slash of `path` (all of it without one).
const char* FileNamePart(const char* path);
const WCHAR* FileNamePart(const WCHAR* path);

// Formats `format` (one %s) with `name` into `dest` of `destSize` bytes. A name
// too long for the buffer is cut at a character boundary and ends in "...", so
// the rest of the text stays whole.
void FormatWithName(char* dest, int destSize, const char* format, const char* name);

// Copies `text` into `dest` of `destSize` bytes; a longer text is cut at a
// character boundary. Always terminates `dest`.
void CopyBounded(char* dest, int destSize, const char* text);

// True where the system has the wide (UTF-16) file and window calls: every
// NT. The others only convert, draw and show boxes in UTF-16.
bool SystemHasWideCalls();

// The same as FormatWithName for a catalogue text (ANSI page, its %s the
// name, then up to two numbers) and a name in UTF-16, into `destSize` units.
void FormatNamed(WCHAR* dest, int destSize, const char* format, const WCHAR* name, DWORD first = 0,
                 DWORD second = 0);
// The text of a window or a box in UTF-16; where the system lacks the wide
// window calls it gets the ANSI form, with "?" for what the page lacks.
void SetShownText(HWND window, const WCHAR* text);
// The one way a box is shown: with the installer's title (or ours) as its
// caption, an error's text also in the log, and nothing at all in a silent
// run, which takes each question's safe answer.
int ShowTextBox(HWND owner, const WCHAR* text, UINT type);
// The same for a text in the ANSI page.
int ShowAnsiBox(HWND owner, const char* text, UINT type);
// A box owned by the main dialog, with catalogue message `message` naming `name`.
int ShowNamedBox(UINT type, int message, const WCHAR* name, DWORD first = 0, DWORD second = 0);
// An ANSI name in UTF-16, for showing (at most PATH_BUFFER_SIZE units).
void WidenName(WCHAR* dest, const char* name);
