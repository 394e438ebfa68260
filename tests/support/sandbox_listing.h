// What a run leaves outside its destination: a listing of every file and
// folder below a sandbox folder, with each file's size, mode and a digest of
// its bytes, taken before and after a run and compared. A run that writes,
// removes, replaces or changes the mode of anything outside the destination
// shows up as a difference. No gtest here: the fuzz targets use it too.
#pragma once
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

struct SandboxItem {
    bool folder = false;
    uint64_t size = 0;
    uint32_t mode = 0;
    uint64_t digest = 0;  // of the file's bytes; 0 for folders
    bool operator==(const SandboxItem& other) const {
        return folder == other.folder && size == other.size && mode == other.mode &&
               digest == other.digest;
    }
};

// Paths relative to the listed root, '/' separated.
using SandboxListing = std::map<std::string, SandboxItem>;

// Everything below `root` except the subtrees named in `skip` (relative paths
// such as "c/dest": the folder itself and all below it). A skipped folder that
// is replaced by a file still counts, since the file is listed.
SandboxListing ListSandbox(const std::string& root, const std::vector<std::string>& skip = {});

// Each path added, removed or changed between the two listings, with a word
// saying which; empty when they are the same.
std::vector<std::string> SandboxChanges(const SandboxListing& before, const SandboxListing& after);

// The changes as one text for a failure message ("" when there are none).
std::string DescribeSandboxChanges(const SandboxListing& before, const SandboxListing& after);
