// The configuration block inside the stub: found by its marker, filled with
// the image's values, and sealed with the CRC the stub verifies at launch.
#pragma once
#include <cstdint>
#include "common/byte_order.h"

struct ConfigValues {
    uint32_t archiveStart;
    uint32_t headerTextOffset;
    uint32_t endRecordOffset;
    uint32_t totalSize;
    uint32_t flags;
    uint16_t completeMark;
    uint32_t entryPoint;
};

// File offset of the first occurrence of the marker; refuses a stub without one.
uint32_t FindConfigBlock(const Bytes& stub);

void WriteConfigValues(Bytes& image, uint32_t blockAt, const ConfigValues& values);

// CRC-32 of the image from the CRC start up to archiveStart, with the four
// bytes after the marker taken as 0, exactly as the stub computes it.
uint32_t ComputeHeaderCrc(const Bytes& image, uint32_t blockAt, uint32_t archiveStart, uint32_t flags);
uint32_t HeaderCrcStart(const Bytes& image, uint32_t flags);

void WriteHeaderCrc(Bytes& image, uint32_t blockAt, uint32_t crc);
