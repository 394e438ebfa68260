#include "image/config_block.h"

#include <algorithm>

#include "archive/crc32.h"
#include "common/build_failure.h"
#include "launch/sfx_config.h"

static const uint8_t CONFIG_MARKER[SFX_MARKER_SIZE] = {0x52, 0x44, 0x51, 0x01, 0x73, 0x66, 0x78, 0x02};

// The PE signature, the file header and a PE32 optional header.
static const uint32_t PE_HEADERS_SIZE = 248;

uint32_t FindConfigBlock(const Bytes& stub)
{
    auto found = std::search(stub.begin(), stub.end(), CONFIG_MARKER, CONFIG_MARKER + SFX_MARKER_SIZE);
    if (found == stub.end())
        Fail("stub has no configuration block (marker 52 44 51 01 73 66 78 02 not found)");
    uint32_t at = static_cast<uint32_t>(found - stub.begin());
    if (at + SFX_BLOCK_SIZE > stub.size())
        Fail("stub's configuration block is cut short");
    // The stub zeroes the CRC field after the first occurrence when it checks
    // itself, so that is the block that has to be filled; a second one means
    // the stub may read its values from a block left empty.
    if (std::search(found + 1, stub.end(), CONFIG_MARKER, CONFIG_MARKER + SFX_MARKER_SIZE) != stub.end())
        Warn("the marker occurs more than once in the stub; the first occurrence, at " + Hex(at) +
             ", is filled in");
    return at;
}

void WriteConfigValues(Bytes& image, uint32_t blockAt, const ConfigValues& v)
{
    uint8_t* block = &image[blockAt];
    PutU32(block + SFX_OFS_HEADER_CRC, 0);
    PutU32(block + SFX_OFS_ARCHIVE_START, v.archiveStart);
    PutU32(block + SFX_OFS_HEADER_TEXT, v.headerTextOffset);
    PutU32(block + SFX_OFS_END_RECORD, v.endRecordOffset);
    PutU32(block + SFX_OFS_TOTAL_SIZE, v.totalSize);
    PutU32(block + SFX_OFS_FLAGS, v.flags);
    PutU16(block + SFX_OFS_COMPLETE_MARK, v.completeMark);
    PutU32(block + SFX_OFS_ENTRY_POINT, v.entryPoint);
}

uint32_t HeaderCrcStart(const Bytes& image, uint32_t flags)
{
    return (flags & SFX_CRC_AFTER_PE_HEADER) ? GetU32(&image[60]) + PE_HEADERS_SIZE : 0;
}

uint32_t ComputeHeaderCrc(const Bytes& image, uint32_t blockAt, uint32_t archiveStart, uint32_t flags)
{
    uint32_t start = HeaderCrcStart(image, flags);
    if (start > archiveStart || archiveStart > image.size())
        Fail("the header CRC would start at " + Hex(start) + ", after the archive at " + Hex(archiveStart));
    Bytes span(image.begin(), image.begin() + archiveStart);
    for (uint32_t at = blockAt + SFX_OFS_HEADER_CRC; at < blockAt + SFX_OFS_HEADER_CRC + 4 && at < archiveStart; ++at)
        span[at] = 0;
    return Crc32(span.data() + start, archiveStart - start);
}

void WriteHeaderCrc(Bytes& image, uint32_t blockAt, uint32_t crc)
{
    PutU32(&image[blockAt + SFX_OFS_HEADER_CRC], crc);
}
