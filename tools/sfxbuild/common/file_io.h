// Whole-file reads and all-or-nothing writes: an output appears under its
// final name only once it is complete.
#pragma once
#include <string>
#include "common/byte_order.h"

Bytes ReadWholeFile(const std::string& path, const char* role);
void WriteFileAtomically(const std::string& path, const Bytes& content);
void MakeFolder(const std::string& path);
