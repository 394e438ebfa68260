// How names appear in the texts the user sees: the file-name part of a path,
// and formatting a name into a fixed buffer without ever writing past it.
#pragma once

// What follows the last backslash or slash of `path` (all of it without one).
const char* FileNamePart(const char* path);

// Formats `format` (one %s) with `name` into `dest` of `destSize` bytes. A name
// too long for the buffer is cut at a character boundary and ends in "...", so
// the rest of the text stays whole.
void FormatWithName(char* dest, int destSize, const char* format, const char* name);

// Copies `text` into `dest` of `destSize` bytes; a longer text is cut at a
// character boundary. Always terminates `dest`.
void CopyBounded(char* dest, int destSize, const char* text);
