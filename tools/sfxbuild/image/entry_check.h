// The entries of an image for --describe: listed from the central directory,
// and each one's data read as the self-extractor reads it (decrypted,
// unpacked, its CRC or AES authentication code checked).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/method_names.h"

enum class EntryVerdict { PASSED, FAILED, NOT_CHECKED };

struct EntryCheck {
    std::string name;          // as stored
    bool folder = false;
    uint64_t size = 0;         // unpacked
    uint64_t packedSize = 0;   // the data as stored, encryption overhead included
    std::string method;        // MethodName of the real method
    std::string time;          // YYYY-MM-DD HH:MM:SS, as the entry's DOS time says
    std::string encryption;    // "none", "traditional", "AES-128", "AES-192", "AES-256"
    EntryVerdict verdict = EntryVerdict::PASSED;
    std::string detail;        // why it failed or was not checked
};

// Every entry of the ZIP archive at the end of the image in path; with a
// password, encrypted entries are checked too (else NOT_CHECKED). Fails when
// the archive's directory cannot be read.
std::vector<EntryCheck> CheckEntries(const std::string& path, const std::optional<std::string>& password);
