// What the builder packs when it is given folders and files instead of a ZIP
// archive: every entry with its stored name, found and checked against what
// the stub can extract before anything is written.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SourceEntry {
    std::string name;      // stored name: relative, '/'-separated, UTF-8; folders end in '/'
    std::string hostPath;  // "" for a folder entry
    bool folder = false;
    bool utf8 = false;     // the name is not plain ASCII (general purpose bit 11)
    uint64_t size = 0;
    int64_t modified = 0;  // seconds since 1970, from the file system
};

struct SourceOptions {
    std::string prefix;          // "" or a folder name ending in '/'
    bool followSymlinks = false;
};

// Walks the sources (folders recursively, in byte order of their names at
// every level; only empty folders become folder entries) and refuses (Fail)
// what the stub could not extract or the format could not hold.
std::vector<SourceEntry> CollectSources(const std::vector<std::string>& sources, const SourceOptions& options);

// The refusal for a stored name, "" when the stub can extract it.
std::string StoredNameProblem(const std::string& name);
