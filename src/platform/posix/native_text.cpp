// Text calls: the lstr family, wsprintfA, OEM conversion and stepping through
// the emulated ANSI code page's characters.
#include <string.h>
#include "native_internal.h"

namespace {

// wsprintfA writes at most 1024 bytes, the terminator included.
const int WSPRINTF_LIMIT = 1024;

// Code page 437 to 1252 for bytes 0x80..0xFF: exact where 1252 has the
// character, else the nearest look-alike (box drawing becomes + - |).
const unsigned char OEM_TO_ANSI[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,  // 80
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0x50, 0x83,  // 90
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0xAC, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,  // A0
    0x5F, 0x5F, 0x5F, 0x7C, 0x2B, 0x7C, 0x7C, 0x2B, 0x2B, 0x7C, 0x7C, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B,  // B0
    0x2B, 0x2D, 0x2D, 0x2B, 0x2D, 0x2B, 0x7C, 0x7C, 0x2B, 0x2B, 0x2D, 0x2D, 0x7C, 0x2D, 0x2B, 0x2D,  // C0
    0x2D, 0x2D, 0x2D, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F,  // D0
    0x61, 0xDF, 0x47, 0x70, 0x53, 0x73, 0xB5, 0x74, 0x46, 0x54, 0x4F, 0x64, 0x38, 0x66, 0x65, 0x6E,  // E0
    0x3D, 0xB1, 0x3D, 0x3D, 0x28, 0x29, 0xF7, 0x7E, 0xB0, 0xB7, 0xB7, 0x76, 0x6E, 0xB2, 0x5F, 0xA0,  // F0
};

// ASCII only; bytes of 0x80 and above pass unchanged.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

// Writes into the caller's buffer. Once room is used up, further characters are dropped and set
// full, which stops the format loop.
struct Output {
    char* cursor;
    int room;  // bytes left before the terminator's place
    bool full;
    void Put(char c) {
        if (room <= 0) {
            full = true;
            return;
        }
        *cursor++ = c;
        --room;
    }
};

// One conversion's flags as parsed. A precision of -1 means none was given.
struct Spec {
    bool left = false;
    bool prefixHex = false;
    bool zeroPad = false;
    int width = 0;
    int precision = -1;
};

void PutField(Output* out, const Spec& spec, const char* prefix, const char* body, int bodyLength,
              bool numeric) {
    int prefixLength = (int)strlen(prefix);
    // For numbers, precision pads with zeros up to that many digits; for text, the length was
    // already cut before this call.
    int zeros = numeric && spec.precision > bodyLength ? spec.precision - bodyLength : 0;
    int length = prefixLength + zeros + bodyLength;
    // Example: "%#06x" of 0x1f has prefix "0x" and body "1f", length 4, so pad is 2 and the result
    // is "0x001f".
    int pad = spec.width > length ? spec.width - length : 0;
    // Spaces go before the prefix and zero padding after it, so -42 with "%05d" gives "-0042".
    if (!spec.left && !(spec.zeroPad && numeric))
        for (int i = 0; i < pad; ++i) out->Put(' ');
    for (int i = 0; i < prefixLength; ++i) out->Put(prefix[i]);
    if (!spec.left && spec.zeroPad && numeric)
        for (int i = 0; i < pad; ++i) out->Put('0');
    for (int i = 0; i < zeros; ++i) out->Put('0');
    for (int i = 0; i < bodyLength; ++i) out->Put(body[i]);
    // "%-5d" of -42 gives "-42" followed by two spaces.
    if (spec.left)
        for (int i = 0; i < pad; ++i) out->Put(' ');
}

// Writes digits most significant first, with no terminator, and returns their count. A value of 0
// still gives "0", since the loop runs once.
int FormatUnsigned(uint32_t value, unsigned base, bool upper, char* digits) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // 16 places hold a 32-bit value in base 10 (10 digits) or base 16 (8 digits).
    char reversed[16];
    int n = 0;
    do {
        reversed[n++] = set[value % base];
        value /= base;
    } while (value);
    for (int i = 0; i < n; ++i) digits[i] = reversed[n - 1 - i];
    return n;
}

}  // namespace

// A null text counts as length 0.
int lstrlenA(LPCSTR text) { return text ? (int)strlen(text) : 0; }

LPSTR lstrcpyA(LPSTR dest, LPCSTR source) {
    // memmove lets source overlap dest. There is no size limit, so dest must hold the whole text.
    memmove(dest, source, strlen(source) + 1);
    return dest;
}

LPSTR lstrcpynA(LPSTR dest, LPCSTR source, int size) {
    char* d = dest;
    // Copies at most size - 1 bytes and ends with a terminator when size is positive. Size 4 with
    // "hello" gives "hel"; size 0 writes nothing.
    while (size > 1 && *source) {
        *d++ = *source++;
        --size;
    }
    if (size > 0) *d = 0;
    return dest;
}

LPSTR lstrcatA(LPSTR dest, LPCSTR source) {
    // Writes over dest's terminator, so dest must have room for both texts and one terminator.
    lstrcpyA(dest + strlen(dest), source);
    return dest;
}

int lstrcmpA(LPCSTR a, LPCSTR b) {
    // Null counts as empty, and the result is clamped to -1, 0 or 1.
    int r = strcmp(a ? a : "", b ? b : "");
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// Ordinal and ASCII-only: Windows compares by its locale's word sort.
int lstrcmpiA(LPCSTR a, LPCSTR b) {
    // Null counts as empty. "abc" against "ABD" differs at the third byte and gives -1.
    a = a ? a : "";
    b = b ? b : "";
    for (;; ++a, ++b) {
        unsigned char x = (unsigned char)UpperAscii(*a), y = (unsigned char)UpperAscii(*b);
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}

int wvsprintfA(LPSTR buffer, LPCSTR format, va_list args) {
    // The room is the limit minus one, keeping the terminator's place.
    Output out{buffer, WSPRINTF_LIMIT - 1, false};
    for (const char* p = format; *p && !out.full; ++p) {
        if (*p != '%') {
            out.Put(*p);
            continue;
        }
        ++p;
        Spec spec;
        // Flags are read only in this order. In "%0-8x" the '-' ends the conversion, and "-8x" is
        // printed as text.
        if (*p == '-') spec.left = true, ++p;
        if (*p == '#') spec.prefixHex = true, ++p;
        if (*p == '0') spec.zeroPad = true, ++p;
        while (*p >= '0' && *p <= '9') spec.width = spec.width * 10 + (*p++ - '0');
        // A '.' with no digits after it gives precision 0.
        if (*p == '.') {
            spec.precision = 0;
            ++p;
            while (*p >= '0' && *p <= '9') spec.precision = spec.precision * 10 + (*p++ - '0');
        }
        // Long is 32 bits on Windows, like int; short cuts the value to 16.
        bool isShort = false;
        // 'l' and 'w' are only skipped, while 'h' cuts the value to 16 bits, so "%hd" of 70000
        // prints 4464.
        if (*p == 'l' || *p == 'h' || *p == 'w') {
            isShort = *p == 'h';
            ++p;
        } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
            // "I64" is skipped, yet only one 32-bit argument is read.
            p += 3;
        }
        char digits[40];
        switch (*p) {
            // A '%' at the end of the format: stepping back lets the loop's ++p land on the
            // terminator and stop.
            case 0: --p; break;
            case 'c': case 'C': {
                // char arguments arrive promoted to int.
                char c = (char)va_arg(args, int);
                PutField(&out, spec, "", &c, 1, false);
                break;
            }
            case 's': case 'S': {
                const char* s = va_arg(args, const char*);
                // A null string prints as "(null)"; a precision then cuts the length.
                if (!s) s = "(null)";
                int n = (int)strlen(s);
                if (spec.precision >= 0 && n > spec.precision) n = spec.precision;
                PutField(&out, spec, "", s, n, false);
                break;
            }
            case 'd': case 'i': {
                int32_t v = (int32_t)va_arg(args, int);
                if (isShort) v = (int16_t)v;
                // The magnitude is computed unsigned, so -2147483648 gives 2147483648 without
                // overflow.
                uint32_t magnitude = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
                int n = FormatUnsigned(magnitude, 10, false, digits);
                PutField(&out, spec, v < 0 ? "-" : "", digits, n, true);
                break;
            }
            case 'u': {
                uint32_t v = (uint32_t)va_arg(args, int);
                int n = FormatUnsigned(isShort ? (uint16_t)v : v, 10, false, digits);
                PutField(&out, spec, "", digits, n, true);
                break;
            }
            case 'x': case 'X': {
                bool upper = *p == 'X';
                uint32_t v = (uint32_t)va_arg(args, int);
                if (isShort) v = (uint16_t)v;
                int n = FormatUnsigned(v, 16, upper, digits);
                // '#' adds 0x or 0X only for a nonzero value, so 0 prints as "0".
                PutField(&out, spec, spec.prefixHex && v ? (upper ? "0X" : "0x") : "", digits, n, true);
                break;
            }
            case 'p': {
                // Pointers ignore the parsed flags. They always print as 8 zero-padded upper-case
                // hex digits of the low 32 bits: 0x1234 prints "00001234".
                Spec pointer;
                pointer.zeroPad = true;
                pointer.width = 8;
                int n = FormatUnsigned((uint32_t)(uintptr_t)va_arg(args, void*), 16, true, digits);
                PutField(&out, pointer, "", digits, n, true);
                break;
            }
            default:
                out.Put(*p);  // "%%" and unknown types print the character itself
                break;
        }
    }
    *out.cursor = 0;
    // The length excludes the terminator.
    int length = (int)(out.cursor - buffer);
    // A result of 1023 bytes or more, whether cut or not, returns WSPRINTF_LIMIT.
    return length >= WSPRINTF_LIMIT - 1 ? WSPRINTF_LIMIT : length;
}

int wsprintfA(LPSTR buffer, LPCSTR format, ...) {
    va_list args;
    va_start(args, format);
    int n = wvsprintfA(buffer, format, args);
    va_end(args);
    return n;
}

BOOL OemToCharBuffA(LPCSTR source, LPSTR dest, DWORD length) {
    // Bytes below 0x80 pass unchanged; the rest go through OEM_TO_ANSI. Each byte is read before
    // its own place is written, so source and dest may be the same buffer.
    for (DWORD i = 0; i < length; ++i) {
        unsigned char c = (unsigned char)source[i];
        dest[i] = (char)(c >= 0x80 ? OEM_TO_ANSI[c - 0x80] : c);
    }
    return TRUE;
}

// The length counts the terminator, so it is copied too.
BOOL OemToCharA(LPCSTR source, LPSTR dest) { return OemToCharBuffA(source, dest, (DWORD)strlen(source) + 1); }

// Lead-byte ranges for the four double-byte code pages listed; every other code page has none.
bool NativeIsLeadByte(UINT codePage, BYTE c) {
    switch (codePage) {
        case 932: return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        case 936:
        case 949:
        case 950: return c >= 0x81 && c <= 0xFE;
        default: return false;
    }
}

// Tests against the emulated ANSI code page that GetACP reports.
BOOL IsDBCSLeadByte(BYTE c) { return NativeIsLeadByte(GetACP(), c); }

// A lead byte followed by the terminator is one character on its own.
LPSTR CharNextA(LPCSTR text) {
    // At the terminator the pointer does not move.
    if (!*text) return (LPSTR)text;
    if (IsDBCSLeadByte((BYTE)text[0]) && text[1]) return (LPSTR)text + 2;
    return (LPSTR)text + 1;
}

// Walks forward from start with CharNextA, so a trail byte is never taken for the start of a
// character. For current at or before start, the result is start.
LPSTR CharPrevA(LPCSTR start, LPCSTR current) {
    const char* previous = start;
    for (const char* p = start; p < current;) {
        previous = p;
        p = CharNextA(p);
        // CharNextA stops at a terminator; without this break, a current past the terminator would
        // loop forever.
        if (p == previous) break;
    }
    return (LPSTR)previous;
}

// ASCII letters only; a single character when the high bits of the pointer are clear.
LPSTR CharUpperA(LPSTR text) {
    // The character sits in the low byte of the pointer value: (LPSTR)'a' returns (LPSTR)'A'.
    if (IS_INTRESOURCE(text)) return (LPSTR)(uintptr_t)(unsigned char)UpperAscii((char)(uintptr_t)text);
    // Steps by character, so the trail byte of a double-byte character is never changed.
    for (char* p = text; *p; p = CharNextA(p)) *p = UpperAscii(*p);
    return text;
}
