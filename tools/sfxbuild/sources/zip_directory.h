// A ZIP archive's table of contents read as a sound reader reads it: from the
// end record and the central directory, whatever stands before, between or
// after the entries (a stub in front, padding, junk), with ZIP64 records and
// extra fields honoured on entries of any size.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/byte_order.h"

struct DirectoryEntry {
    std::string name;             // the stored bytes
    uint16_t versionMadeBy = 0;
    uint16_t flags = 0, method = 0, time = 0, date = 0;
    uint32_t crc = 0;
    uint64_t compressedSize = 0, uncompressedSize = 0;
    uint64_t localOffset = 0;     // of the local header in the file
    uint64_t dataOffset = 0;      // of the data in the file
    uint32_t externalAttributes = 0;
    Bytes extra;                  // the central record's extra field
    std::string comment;
};

struct ZipDirectory {
    std::vector<DirectoryEntry> entries;  // in directory order
    std::string comment;
};

// The directory of the ZIP archive in path; nullopt when the file ends in no
// end record (not a ZIP). A directory that cannot be followed fails, naming why.
std::optional<ZipDirectory> ReadZipDirectory(const std::string& path);

// The extra field block with this id inside an extra field, if there is one.
std::optional<Bytes> FindExtraBlock(const Bytes& extra, uint16_t id);
