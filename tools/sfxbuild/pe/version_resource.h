// The version block of an image (what Explorer's properties sheet shows):
// composed from the author's fields, and read back for --describe.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>
#include "common/byte_order.h"

struct VersionFields {
    std::array<uint16_t, 4> fileVersion{};      // the numbers of the fixed part
    std::array<uint16_t, 4> productVersion{};
    std::vector<std::pair<std::string, std::string>> strings;   // UTF-8, in this order
};

// The language and code page of the one string table (US English, Unicode).
static const uint16_t VERSION_LANGUAGE = 0x0409;
static const uint16_t VERSION_CODE_PAGE = 1200;

Bytes ComposeVersionResource(const VersionFields& fields);

// The strings of the first string table, as UTF-8; Fail when the block is
// malformed.
std::vector<std::pair<std::string, std::string>> ReadVersionStrings(const Bytes& block);

// "1", "2.5", "3.0.1.7": up to four numbers of at most 65535; false when text
// does not start with such numbers (what follows them, like " beta", is
// ignored when lenient is set).
bool ParseVersionNumbers(const std::string& text, std::array<uint16_t, 4>& numbers, bool lenient);
