// Images of folders and files: the builder packs the archive itself, after
// every check has passed, straight into a temporary file beside the output
// that takes the output's name only once it is complete.
#pragma once
#include <cstdint>
#include <string>
#include "command_line/build_options.h"

// Writes options.outPath (a single image); its size.
uint32_t WriteFolderImage(const BuildOptions& options);

// Writes the sources as a plain ZIP archive to path (for a spanned set,
// which the builder then cuts like any given archive).
void WriteFolderArchive(const BuildOptions& options, const std::string& path);
