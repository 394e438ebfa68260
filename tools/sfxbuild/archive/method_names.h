// ZIP compression methods by the short names the builder shows (--describe,
// --verbose, messages).
#pragma once
#include <cstdint>
#include <string>

// "store", "deflate", "lzma", ...; "method N" for one without a name here.
std::string MethodName(uint16_t method);
