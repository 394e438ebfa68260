// Writes a ZIP archive of collected sources straight into an open file, entry
// by entry, in bounded memory: the archive the stub walks forward (local
// headers carry the real CRC and sizes; ZIP64 records only where a value
// needs them).
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include "sources/source_tree.h"

// libdeflate's levels; 12 (its optimal parsing) is the default: the smallest
// output, still several times faster than the archivers' best settings.
enum PackLevels { PACK_LEVEL_DEFAULT = 12 };

// Files up to this size are compressed in one call (the file and its
// compressed form in memory, two files at a time: about 140 MiB at most with
// the deflate compressors); larger ones are streamed in pieces (a few MiB).
// LZMA's match finder takes some 9 to 10 times its dictionary (the file's
// size, at most 64 MiB): about 1 GiB at most with --method lzma (686 MiB
// measured with a streamed file of 40 MiB beside a whole one of 30 MiB).
enum PackMemory : uint64_t { PACK_WHOLE_FILE_LIMIT = 32ull << 20, PACK_PIECE_SIZE = 1u << 20 };

// How files are compressed: deflate (every ZIP reader opens it), LZMA
// (ZIP's method 14, a quarter smaller, for readers that know it) or not at
// all. Deflate and LZMA fall back per entry on whatever is smaller.
enum class PackMethod { DEFLATE, LZMA, STORE };

// The ZIP method number: 8, 14 or 0.
uint16_t ZipMethodOf(PackMethod method);

struct PackOptions {
    PackMethod method = PackMethod::DEFLATE;
    int level = PACK_LEVEL_DEFAULT;     // deflate's, also when it is LZMA's fallback
    std::optional<int64_t> fixedTime;   // every entry's time (UTC), for reproducible images
    std::optional<std::string> password;
    bool legacyEncryption = false;      // the traditional cipher instead of AES-256
    std::string comment;                // the archive's, from an input archive
    bool progress = false;              // a progress line on the terminal
    bool progressAtOnce = false;        // from the first byte, not after a second
    // Told of every entry once it is written (--verbose): its real method
    // and the bytes of its data as stored.
    std::function<void(const SourceEntry&, uint16_t method, uint64_t packedSize)> onEntry;
};

struct WrittenArchive {
    uint64_t size;             // bytes written from the archive's start
    uint32_t endRecordOffset;  // of the end record, in the file
    uint64_t totalSize;        // the entries' uncompressed sizes added up
};

// Writes the archive into file from its current position, which is `base`
// bytes into the file (every offset in the archive counts from the file's start).
WrittenArchive WriteArchive(std::FILE* file, uint32_t base, const std::vector<SourceEntry>& entries,
                            const PackOptions& options);
