// Whole-file reads and all-or-nothing writes: an output appears under its
// final name only once it is complete.
#pragma once
#include <string>
#include "common/byte_order.h"

Bytes ReadWholeFile(const std::string& path, const char* role);
void WriteFileAtomically(const std::string& path, const Bytes& content);
void MakeFolder(const std::string& path);
// Refuses an output whose folder does not exist or is no folder, before any
// work is done; the message names the output, never a temporary file.
void CheckOutputFolder(const std::string& path);
// The failure to write the output `path` (errno `error`), with what to do.
[[noreturn]] void FailOutput(const std::string& path, int error);
