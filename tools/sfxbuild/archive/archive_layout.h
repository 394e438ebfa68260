// Writes a checked archive out again with absolute offsets, either in one
// piece at a given file offset or cut into the volumes of a spanned set.
#pragma once
#include <cstdint>
#include <vector>
#include "common/byte_order.h"
#include "sources/zip_archive.h"

struct ArchivePlan {
    bool spanned;
    uint32_t firstBase;       // file offset of the archive's first byte in volume 1
    uint64_t firstCapacity;   // archive bytes volume 1 can take (spanned only)
    uint64_t capacity;        // bytes each further volume can take (spanned only)
    bool firstVolumePadded;   // volume 1 is followed by padding the stub also reads
};

struct ArchiveVolumes {
    std::vector<Bytes> volumes;   // volume 1 holds the archive from firstBase on
    uint16_t endRecordVolume;     // 0-based
    uint32_t endRecordOffset;     // file offset within that volume's file
};

ArchiveVolumes LayOutArchive(const ZipArchive& zip, const ArchivePlan& plan);
