// The memory functions (and strlen) GCC may call on its own (struct copies, zeroed
// locals) in a stub that links no C runtime. Their loops must not be turned
// back into calls to themselves, hence the optimisation switch.
#include <stddef.h>

#define SHIM extern "C" __attribute__((used, optimize("no-tree-loop-distribute-patterns")))

// The engine's copies (stored data, whole stages) come here too: the string
// move does them a cache line at a time on current processors, in 4 bytes.
SHIM void* memcpy(void* dest, const void* source, size_t count) {
    void* to = dest;
    __asm__ volatile("rep movsb" : "+D"(to), "+S"(source), "+c"(count) : : "memory");
    return dest;
}

SHIM void* memmove(void* dest, const void* source, size_t count) {
    unsigned char* to = static_cast<unsigned char*>(dest);
    const unsigned char* from = static_cast<const unsigned char*>(source);
    if (to < from) {
        while (count--) *to++ = *from++;
    } else {
        while (count--) to[count] = from[count];
    }
    return dest;
}

SHIM void* memset(void* dest, int value, size_t count) {
    unsigned char* to = static_cast<unsigned char*>(dest);
    while (count--) *to++ = static_cast<unsigned char>(value);
    return dest;
}

SHIM int memcmp(const void* a, const void* b, size_t count) {
    const unsigned char* left = static_cast<const unsigned char*>(a);
    const unsigned char* right = static_cast<const unsigned char*>(b);
    for (; count; --count, ++left, ++right) {
        if (*left != *right) return *left < *right ? -1 : 1;
    }
    return 0;
}

SHIM size_t strlen(const char* text) {
    size_t length = 0;
    while (text[length]) ++length;
    return length;
}
