/*
 * Byte-at-a-time copies, fills and comparisons, bounded text copying and searching, and
 * little-endian reads, all written as plain loops. TextAppend builds on TextLength and TextCopy,
 * and TextFind tries TextStartsWith at each position.
 */
#include "launch/text_util.h"

void MemCopy(void* dest, const void* source, uint32_t count) {
    unsigned char* to = static_cast<unsigned char*>(dest);
    const unsigned char* from = static_cast<const unsigned char*>(source);
    while (count--) *to++ = *from++;
}

void MemFill(void* dest, unsigned char value, uint32_t count) {
    unsigned char* to = static_cast<unsigned char*>(dest);
    while (count--) *to++ = value;
}

bool MemEqual(const void* a, const void* b, uint32_t count) {
    const unsigned char* left = static_cast<const unsigned char*>(a);
    const unsigned char* right = static_cast<const unsigned char*>(b);
    for (; count; --count) {
        if (*left++ != *right++) return false;
    }
    return true;
}

uint32_t TextLength(const char* text) {
    uint32_t length = 0;
    while (text[length]) ++length;
    return length;
}

void TextCopy(char* dest, const char* source, uint32_t capacity) {
    uint32_t i = 0;
    // Stops one short of capacity so the terminator fits: with capacity 4, "hello" becomes "hel".
    for (; i + 1 < capacity && source[i]; ++i) dest[i] = source[i];
    dest[i] = 0;
}

void TextAppend(char* dest, const char* source, uint32_t capacity) {
    uint32_t used = TextLength(dest);
    // When dest already fills the buffer, nothing is written; otherwise the room left, capacity -
    // used, bounds the copy.
    if (used < capacity) TextCopy(dest + used, source, capacity - used);
}

bool TextStartsWith(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        if (*text != *prefix) return false;
    }
    return true;
}

const char* TextFind(const char* text, const char* needle) {
    for (; *text; ++text) {
        if (TextStartsWith(text, needle)) return text;
    }
    // Reached when text is empty or nothing matched; an empty needle then still finds the (empty)
    // text itself.
    return *needle ? nullptr : text;
}

uint16_t ReadLe16(const unsigned char* bytes) {
    // The first byte is the low one: {0x34, 0x12} gives 0x1234.
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

uint32_t ReadLe32(const unsigned char* bytes) {
    // Each byte is widened before shifting, so bytes[3] << 24 stays unsigned.
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

void MemCopyFast(void* dest, const void* source, uint32_t count) {
    // The C library's copy where there is one; the stub brings its own.
    __builtin_memcpy(dest, source, count);
}
