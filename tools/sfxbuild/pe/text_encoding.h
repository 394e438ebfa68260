// UTF-8 (the command line's texts) to and from UTF-16 (what resources hold).
#pragma once
#include <string>

// Fail, naming what, when text is not valid UTF-8.
std::u16string Utf8ToUtf16(const std::string& text, const char* what);
std::string Utf16ToUtf8(const std::u16string& text);
