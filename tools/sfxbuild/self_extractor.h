// Builds the image (and, for a spanned set, its further volumes) in memory;
// nothing is written until every check has passed.
#pragma once
#include <string>
#include <vector>
#include "build_options.h"
#include "byte_order.h"

struct OutputFile {
    std::string folder;   // created when missing: the disk folders of a set; "" otherwise
    std::string path;
    Bytes content;
};

std::vector<OutputFile> BuildSelfExtractor(const BuildOptions& options);
