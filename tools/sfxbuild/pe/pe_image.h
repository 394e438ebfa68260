// The stub's PE headers as the builder needs them: where the fields live,
// whether a new last section fits, and how to append it.
#pragma once
#include <cstdint>
#include <vector>
#include "common/byte_order.h"

struct PeLayout {
    uint32_t peOffset;           // the DOS header's pointer to "PE\0\0"
    uint32_t optionalOffset;     // start of the optional header
    uint32_t sectionTableOffset;
    uint16_t sectionCount;
    bool pe32Plus;
    uint32_t entryPoint;
    uint32_t sectionAlignment;
    uint32_t fileAlignment;
    uint32_t sizeOfHeaders;
    uint32_t imageEnd;           // first virtual address after every section
    uint32_t rawEnd;             // first file offset after every section's data
};

enum PeFieldOffsets {
    PE_OPT_SIZE_OF_INITIALIZED_DATA = 8,
    PE_OPT_ENTRY_POINT = 16,
    PE_OPT_SECTION_ALIGNMENT = 32,
    PE_OPT_FILE_ALIGNMENT = 36,
    PE_OPT_SIZE_OF_IMAGE = 56,
    PE_OPT_SIZE_OF_HEADERS = 60,
    PE_OPT_CHECKSUM = 64,
    PE_SECTION_ENTRY_SIZE = 40,
};

static const uint32_t SCN_INITIALIZED_DATA_READ = 0x40000040;

struct PeSection {
    uint32_t headerAt;           // file offset of its section table entry
    uint32_t virtualSize, address, rawSize, rawPointer;
};

enum PeDirectories {
    PE_DIR_RESOURCE = 2,
    PE_DIR_SECURITY = 4,
    PE_DIR_BASE_RELOCATION = 5,
};

// The headers of any PE image (a built or signed one too); Fail when there
// are none.
PeLayout ReadPeHeaders(const Bytes& image);

// Refuses (Fail) anything that is not a PE image the builder can extend.
PeLayout ParsePeImage(const Bytes& image);

// Appends the section named name holding payload as the image's last one:
// raw data at the (aligned) end of the file, padded to the file alignment.
// Returns the file offset of the payload's first byte. With `following`, the
// section holds that many more bytes after the payload, which the caller
// writes (and pads to the file alignment) itself.
uint32_t AppendSection(Bytes& image, const PeLayout& layout, const char* name,
                       const Bytes& payload, uint32_t following = 0);

std::vector<PeSection> ReadSections(const Bytes& image, const PeLayout& layout);
void WriteSection(Bytes& image, const PeSection& section);

// File offset of data directory entry index (its address; the size follows),
// or 0 when the optional header has no such entry.
uint32_t DataDirectoryAt(const Bytes& image, const PeLayout& layout, uint32_t index);

// The PE checksum of the file (the checksum field itself left out).
uint32_t PeChecksum(const Bytes& image, uint32_t checksumOffset);
