// An input ZIP archive read into the records the stub's forward walk meets,
// checked so that the walk from the first local header reaches the end
// record, with every local header carrying its real CRC and sizes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "common/byte_order.h"

enum ZipSignatures : uint32_t {
    ZIP_SIG_LOCAL = 0x04034B50,
    ZIP_SIG_CENTRAL = 0x02014B50,
    ZIP_SIG_END = 0x06054B50,
    ZIP_SIG_DESCRIPTOR = 0x08074B50,
    ZIP_SIG_ONE_DISK = 0x30304B50,
    ZIP_SIG_ZIP64_LOCATOR = 0x07064B50,
};

enum ZipLimits {
    ZIP_LOCAL_HEADER_SIZE = 30,    // signature included
    ZIP_CENTRAL_HEADER_SIZE = 46,
    ZIP_END_RECORD_SIZE = 22,
    ZIP_DESCRIPTOR_SIZE = 16,      // the only form the stub can pass over
    ZIP_NAME_LIMIT = 200,
    ZIP_ENCRYPTION_HEADER_SIZE = 12,
};

struct ZipEntry {
    Bytes localHeader;      // 30 bytes; CRC and sizes filled in from the directory
    Bytes nameAndExtra;
    uint32_t dataOffset;    // in the input
    uint32_t dataSize;
    bool hasDescriptor;     // bit 3: a 16-byte signed descriptor is written after the data
    bool encrypted;
    bool folder;
    uint32_t crc;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
    size_t centralIndex;
    std::string name;
};

struct ZipArchive {
    Bytes input;
    std::vector<ZipEntry> entries;       // in walk order
    std::vector<Bytes> centralRecords;   // in directory order, names and all
    std::vector<size_t> entryOfCentral;  // walk index of each central record
    Bytes endRecord;                     // 22 bytes and the comment
    uint32_t totalSize;
};

// Reads and checks the archive; refuses (Fail) what the stub cannot walk.
ZipArchive ReadZipArchive(Bytes input);
