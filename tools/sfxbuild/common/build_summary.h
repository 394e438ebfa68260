// What the builder says at the end of a build: the files written and what
// went into them, as lines for a reader or as one JSON document (--json).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct BuildSummary {
    std::vector<std::pair<std::string, uint64_t>> files;   // written: path and bytes
    std::string stubPath;
    uint64_t stubBytes = 0;
    // Known when the builder packed the archive itself.
    std::optional<uint64_t> entries, inputBytes, archiveBytes;
    double seconds = 0;
};

void PrintSummary(const BuildSummary& summary, bool json);
