// Byte and text helpers for a stub that links no C runtime: copies, fills,
// comparisons, bounded text copies and little-endian reads.
#pragma once
#include <stdint.h>

void MemCopy(void* dest, const void* source, uint32_t count);
void MemFill(void* dest, unsigned char value, uint32_t count);
bool MemEqual(const void* a, const void* b, uint32_t count);

uint32_t TextLength(const char* text);
// Copies at most capacity - 1 characters and always terminates (capacity > 0).
void TextCopy(char* dest, const char* source, uint32_t capacity);
// Appends as much of source as fits into a buffer of capacity bytes.
void TextAppend(char* dest, const char* source, uint32_t capacity);
// True when text begins with the characters of prefix.
bool TextStartsWith(const char* text, const char* prefix);
// The first occurrence of needle in text (exact comparison), or null.
const char* TextFind(const char* text, const char* needle);

uint16_t ReadLe16(const unsigned char* bytes);
uint32_t ReadLe32(const unsigned char* bytes);

// MemCopy for bulk data (window, stage, stored blocks): eight bytes at a
// step. The two ranges must not overlap.
void MemCopyFast(void* dest, const void* source, uint32_t count);
