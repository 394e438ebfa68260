// Raw Deflate (RFC 1951) decoder over the engine's byte streams: input from
// NextByte, output through the 32 KiB window into FlushWindow.
#pragma once
#include <stdint.h>

enum InflateResult { INFLATE_OK = 0, INFLATE_BAD_DATA = 1, INFLATE_BAD_CODE = 2 };

// Decodes exactly one stream; 0 when the final block ended properly.
int Inflate();

// Decodes one stream held in memory into `output`, which must hold all it
// yields plus a stage; unzipState.stageCursor ends right after it. The
// engine's streams serve as a plain buffer-to-buffer decode for its length.
int InflateInMemory(const unsigned char* stream, uint32_t length, unsigned char* output);
