// The emulated system's ANSI code page and the conversions between it, UTF-16
// and the host's UTF-8 names: the ...A calls see names through the page, as
// on Windows, and the ...W calls reach the host's names directly.
#include <iconv.h>
#include <string.h>
#include "native_internal.h"

namespace {

// Code page 1252 at 0x80..0x9F; the rest of it is Latin-1. Windows maps the
// five bytes the page leaves undefined to the C1 controls of the same value.
const uint16_t CP1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// A byte above 0x7F, or a double-byte character as a pair, that the page has
// no character for (and every such byte of a page not modelled here) stands
// for a code point of plane 15's private use area. Conversions then
// round-trip, and the host keeps such a name's bytes as they are.
const uint32_t OPAQUE_BASE = 0xF0000;

// The double-byte pages' characters come from the C library's tables of the
// same pages, one converter each way per page, opened once. Plain storage,
// never destroyed: the converters stay reachable to the very end.
const UINT DOUBLE_BYTE_PAGES[] = {932, 936, 949, 950};

bool IsDoubleBytePage(UINT page) {
    for (UINT known : DOUBLE_BYTE_PAGES)
        if (page == known) return true;
    return false;
}

iconv_t Converter(UINT page, bool toPage) {
    static iconv_t open[4][2];
    static bool tried[4][2];
    int index = 0;
    while (DOUBLE_BYTE_PAGES[index] != page) ++index;
    if (!tried[index][toPage]) {
        std::string name = "CP" + std::to_string(page);
        open[index][toPage] = toPage ? iconv_open(name.c_str(), "UTF-32LE") : iconv_open("UTF-32LE", name.c_str());
        tried[index][toPage] = true;
    }
    return open[index][toPage];
}

// One character of a double-byte page (its `length` bytes) as a code point.
bool DecodePageCharacter(UINT page, const char* bytes, size_t length, uint32_t* code) {
    iconv_t converter = Converter(page, false);
    if (converter == (iconv_t)-1) return false;
    unsigned char out[8];
    char* in = const_cast<char*>(bytes);
    char* at = reinterpret_cast<char*>(out);
    size_t inLeft = length, outLeft = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &in, &inLeft, &at, &outLeft) == (size_t)-1 || inLeft != 0 || outLeft != 4) return false;
    *code = out[0] | out[1] << 8 | out[2] << 16 | (uint32_t)out[3] << 24;
    return true;
}

bool EncodePageCharacter(UINT page, uint32_t code, std::string* out) {
    iconv_t converter = Converter(page, true);
    if (converter == (iconv_t)-1) return false;
    unsigned char in[4] = {(unsigned char)code, (unsigned char)(code >> 8), (unsigned char)(code >> 16), 0};
    char bytes[8];
    char* from = reinterpret_cast<char*>(in);
    char* at = bytes;
    size_t inLeft = sizeof in, outLeft = sizeof bytes;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &from, &inLeft, &at, &outLeft) == (size_t)-1 || inLeft != 0) return false;
    out->append(bytes, at - bytes);
    return true;
}

bool IsOpaque(uint32_t code) { return code >= OPAQUE_BASE && code <= OPAQUE_BASE + 0xFFFF; }

void PutUtf16(std::u16string* out, uint32_t code) {
    if (code < 0x10000) {
        out->push_back((char16_t)code);
        return;
    }
    code -= 0x10000;
    out->push_back((char16_t)(0xD800 | (code >> 10)));
    out->push_back((char16_t)(0xDC00 | (code & 0x3FF)));
}

// The code point at text[*at], advancing *at; a lone surrogate stands for itself.
uint32_t NextCodePoint(const std::u16string& text, size_t* at) {
    uint32_t unit = text[(*at)++];
    if ((unit & 0xFC00) == 0xD800 && *at < text.size() && (text[*at] & 0xFC00) == 0xDC00) {
        return 0x10000 + ((unit - 0xD800) << 10) + (text[(*at)++] - 0xDC00);
    }
    return unit;
}

void PutUtf8(std::string* out, uint32_t code) {
    if (code < 0x80) {
        out->push_back((char)code);
    } else if (code < 0x800) {
        out->push_back((char)(0xC0 | (code >> 6)));
        out->push_back((char)(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out->push_back((char)(0xE0 | (code >> 12)));
        out->push_back((char)(0x80 | ((code >> 6) & 0x3F)));
        out->push_back((char)(0x80 | (code & 0x3F)));
    } else {
        out->push_back((char)(0xF0 | (code >> 18)));
        out->push_back((char)(0x80 | ((code >> 12) & 0x3F)));
        out->push_back((char)(0x80 | ((code >> 6) & 0x3F)));
        out->push_back((char)(0x80 | (code & 0x3F)));
    }
}

void PutBytesOf(std::string* out, uint32_t opaque) {
    uint32_t bytes = opaque - OPAQUE_BASE;
    if (bytes > 0xFF) out->push_back((char)(bytes >> 8));
    out->push_back((char)(bytes & 0xFF));
}

// The byte (or pair) of the ANSI page for one code point; false when the page
// has none. With best fit, fullwidth ASCII forms become plain ASCII, as the
// system's own best-fit tables do.
bool AnsiOf(uint32_t code, bool bestFit, std::string* out) {
    if (code < 0x80) {
        out->push_back((char)code);
        return true;
    }
    if (IsOpaque(code)) {
        PutBytesOf(out, code);
        return true;
    }
    if (GetACP() == CP_UTF8) {
        PutUtf8(out, code);
        return true;
    }
    if (IsDoubleBytePage(GetACP()) && EncodePageCharacter(GetACP(), code, out)) return true;
    if (GetACP() == 1252) {
        if (code >= 0xA0 && code <= 0xFF) {
            out->push_back((char)code);
            return true;
        }
        for (int i = 0; i < 32; ++i) {
            if (CP1252_HIGH[i] == code) {
                out->push_back((char)(0x80 + i));
                return true;
            }
        }
    }
    if (bestFit && code >= 0xFF01 && code <= 0xFF5E) {
        out->push_back((char)(code - 0xFF01 + 0x21));
        return true;
    }
    return false;
}

}  // namespace

std::u16string NativeAnsiToWide(const char* text, size_t length) {
    UINT page = GetACP();
    // The system-wide UTF-8 page; a byte that is no part of a well-formed
    // sequence stays opaque.
    if (page == CP_UTF8) return NativeHostToWide(std::string(text, length));
    std::u16string out;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c < 0x80) {
            out.push_back(c);
        } else if (page == 1252) {
            out.push_back(c < 0xA0 ? CP1252_HIGH[c - 0x80] : c);
        } else {
            size_t size = NativeIsLeadByte(page, c) && i + 1 < length && text[i + 1] != 0 ? 2 : 1;
            uint32_t code = OPAQUE_BASE + (size == 2 ? (c << 8) + (unsigned char)text[i + 1] : c);
            if (IsDoubleBytePage(page)) DecodePageCharacter(page, text + i, size, &code);
            PutUtf16(&out, code);
            i += size - 1;
        }
    }
    return out;
}

std::string NativeWideToAnsi(const std::u16string& text, bool bestFit, bool* usedDefault, char fallback) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        if (!AnsiOf(NextCodePoint(text, &at), bestFit, &out)) {
            out.push_back(fallback);
            if (usedDefault) *usedDefault = true;
        }
    }
    return out;
}

std::string NativeWideToHost(const std::u16string& text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        uint32_t code = NextCodePoint(text, &at);
        if (IsOpaque(code)) {
            PutBytesOf(&out, code);
        } else {
            PutUtf8(&out, code);
        }
    }
    return out;
}

// Host names that are no UTF-8 keep their bytes as opaque code points.
std::u16string NativeHostToWide(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = (unsigned char)text[i];
        int more = c < 0x80 ? 0 : c >= 0xC2 && c < 0xE0 ? 1 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xF0 && c < 0xF5 ? 3 : -1;
        uint32_t code = more > 0 ? c & (0x3F >> more) : c;
        bool ok = more >= 0 && i + more < text.size();
        for (int k = 1; ok && k <= more; ++k) {
            unsigned char next = (unsigned char)text[i + k];
            ok = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!ok) {
            PutUtf16(&out, OPAQUE_BASE + c);
            ++i;
            continue;
        }
        PutUtf16(&out, code);
        i += more + 1;
    }
    return out;
}

std::string NativeAnsiToHost(const char* text) {
    return NativeWideToHost(NativeAnsiToWide(text, strlen(text)));
}

std::string NativeHostToAnsi(const std::string& text) {
    return NativeWideToAnsi(NativeHostToWide(text), false, nullptr, '?');
}

std::u16string NativeWide(const WCHAR* text) {
    std::u16string out;
    if (text)
        for (; *text; ++text) out.push_back((char16_t)*text);
    return out;
}

std::string NativeUtf8(const std::u16string& text) {
    std::string out;
    for (size_t at = 0; at < text.size();) PutUtf8(&out, NextCodePoint(text, &at));
    return out;
}

std::string NativeShownAnsi(const char* text) {
    return NativeUtf8(NativeAnsiToWide(text, strlen(text)));
}

bool NativeHasWideCalls() { return !(GetVersion() & 0x80000000u); }

// Only the ANSI page (and the OEM page, taken as the same here) is modelled.
int MultiByteToWideChar(UINT, DWORD, LPCSTR source, int sourceLength, LPWSTR dest, int destSize) {
    bool withTerminator = sourceLength < 0;
    size_t length = withTerminator ? strlen(source) : (size_t)sourceLength;
    std::u16string wide = NativeAnsiToWide(source, length);
    if (withTerminator) wide.push_back(0);
    if (destSize == 0) return (int)wide.size();
    if ((int)wide.size() > destSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (size_t i = 0; i < wide.size(); ++i) dest[i] = wide[i];
    return (int)wide.size();
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR dest, int destSize,
                        LPCSTR defaultChar, LPBOOL usedDefault) {
    std::u16string wide;
    if (sourceLength < 0) {
        wide = NativeWide(source);
    } else {
        for (int i = 0; i < sourceLength; ++i) wide.push_back((char16_t)source[i]);
    }
    bool used = false;
    // CP_UTF8 (the log of a run) whatever the ANSI page is.
    std::string ansi = codePage == CP_UTF8 ? NativeUtf8(wide)
                                           : NativeWideToAnsi(wide, !(flags & WC_NO_BEST_FIT_CHARS), &used,
                                                              defaultChar ? *defaultChar : '?');
    if (usedDefault) *usedDefault = used;
    if (sourceLength < 0) ansi.push_back('\0');
    if (destSize == 0) return (int)ansi.size();
    if ((int)ansi.size() > destSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(dest, ansi.data(), ansi.size());
    return (int)ansi.size();
}
