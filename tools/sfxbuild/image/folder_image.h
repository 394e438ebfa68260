// Images of folders and files: the builder packs the archive itself, after
// every check has passed, straight into a temporary file beside the output
// that takes the output's name only once it is complete.
#pragma once
#include <cstdint>
#include <string>
#include "command_line/build_options.h"

struct PackedSources {
    uint32_t imageSize = 0;       // 0 for a plain archive
    uint64_t entries = 0;
    uint64_t inputBytes = 0;      // the entries' unpacked sizes added up
    uint64_t archiveBytes = 0;
};

// Writes options.outPath (a single image).
PackedSources WriteFolderImage(const BuildOptions& options);

// Writes the sources as a plain ZIP archive to path (for a spanned set,
// which the builder then cuts like any given archive).
PackedSources WriteFolderArchive(const BuildOptions& options, const std::string& path);
