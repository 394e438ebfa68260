// LZMA entries (ZIP method 14) over the engine's byte streams: the header at
// the start of the entry's data checked and the decoder made for it, then the
// stream decoded through a dictionary that is also the output window.
#pragma once
#include <stdint.h>

// What DecodeLzma gives back. Not the LZMA_ family: the tests also use
// liblzma, which takes those names.
enum LzmaOutcome { LZMA_DECODED = 0, LZMA_DAMAGED = 1 };

// Reads the entry's LZMA header from its data and allocates the decoder its
// properties ask for; an entry that cannot be decoded is refused through the
// failure path, before its output file exists.
void StartLzmaEntry();
// Decodes the entry's stream (its uncompressed size from the header; with
// endMarker, as ZIP's flag bit 1 says, an end marker after it) into the
// output stage, and releases the decoder.
int DecodeLzma(bool endMarker);
// Releases the decoder of an entry that a failure left; none is ignored.
void ReleaseLzma();
