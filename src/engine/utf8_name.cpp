// Names stored in UTF-8 (flag bit 11): decoded strictly into UTF-16, and on a
// system without wide file calls carried over to the ANSI page only where
// every character has its exact counterpart there.
#include "engine/entry_extract.h"
#include "engine/unzip_state.h"

// Well-formed UTF-8 only: no overlong form, no encoded surrogate, nothing
// above U+10FFFF, no stray continuation byte, no sequence cut short. Each
// ill-formed part becomes U+FFFD, so that the name can still be shown.
bool DecodeUtf8(const char* text, uint16_t length, WCHAR* dest) {
    static const uint32_t LEAST[4] = {0, 0x80, 0x800, 0x10000};
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = in + length;
    bool valid = true;
    while (in < end) {
        uint32_t code = *in++;
        int more = code < 0x80 ? 0 : code < 0xC0 ? -1 : code < 0xE0 ? 1 : code < 0xF0 ? 2 : code < 0xF8 ? 3 : -1;
        if (more > 0) code &= 0x3F >> more;
        for (int i = 0; i < more; ++i, ++in) {
            if (in == end || (*in & 0xC0) != 0x80) {
                more = -1;
                break;
            }
            code = (code << 6) | (*in & 0x3F);
        }
        if (more < 0 || code < LEAST[more] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) {
            valid = false;
            code = 0xFFFD;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            *dest++ = (WCHAR)(0xD800 | (code >> 10));
            code = 0xDC00 | (code & 0x3FF);
        }
        *dest++ = (WCHAR)code;
    }
    *dest = 0;
    return valid;
}

// Best fit would turn a fullwidth "．．＼" into "..\"; no best fit, no default
// character, and the way back must give the very same name.
bool NarrowExactly(const WCHAR* name, char* dest) {
    BOOL usedDefault = FALSE;
    if (!WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, -1, dest, PATH_BUFFER_SIZE, nullptr,
                             &usedDefault) ||
        usedDefault) {
        return false;
    }
    WCHAR back[PATH_BUFFER_SIZE];
    if (!MultiByteToWideChar(CP_ACP, 0, dest, -1, back, PATH_BUFFER_SIZE)) return false;
    for (int i = 0;; ++i) {
        if (back[i] != name[i]) return false;
        if (!name[i]) return true;
    }
}
