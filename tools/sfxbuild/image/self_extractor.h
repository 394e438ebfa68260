// Builds the image (and, for a spanned set, its further volumes) in memory;
// nothing is written until every check has passed.
#pragma once
#include <functional>
#include <string>
#include <vector>
#include "command_line/build_options.h"
#include "common/byte_order.h"

struct OutputFile {
    std::string folder;   // created when missing: the disk folders of a set; "" otherwise
    std::string path;
    Bytes content;
};

std::vector<OutputFile> BuildSelfExtractor(const BuildOptions& options);

// An image whose archive is too large to hold in memory: writeArchive gets
// the archive's file offset, writes it into the file itself and says what it
// wrote; the sealed head (stub, new section entry, header text) comes back,
// to go in front of it.
struct StreamedArchive {
    uint32_t size;
    uint32_t endRecordOffset;
    uint32_t totalSize;
};
struct ImageHead {
    Bytes bytes;             // up to the archive's first byte
    uint32_t imageSize;      // the whole file, padded to the file alignment
    uint32_t checksumAt;     // of the PE checksum, 0 in bytes when the image has none
};
ImageHead BuildImageHead(const BuildOptions& options,
                         const std::function<StreamedArchive(uint32_t archiveStart)>& writeArchive);
