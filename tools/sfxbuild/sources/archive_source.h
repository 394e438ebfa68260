// Finished archives named as sources: a ZIP archive's stored and deflated
// entries are taken as they stand, everything else (other methods, other
// encryption, tar, 7z, cpio, ISO) is unpacked by libarchive into a scratch
// folder and packed again like a file.
#pragma once
#include <string>
#include <vector>

#include "sources/source_tree.h"

// A SOURCE named on the command line is unpacked when its name says it is an
// archive, or when it is a program with a ZIP archive appended.
bool IsArchiveSource(const std::string& path);

struct ArchiveReading {
    const SourceOptions& options;
    std::optional<std::string> password;  // the options' one, or asked once
    bool asked = false;
    std::string comment;                  // the first archive comment met
};

// Adds the archive's entries (names relative to its top); what cannot be
// packed goes to problems, naming the entry.
void AddArchiveEntries(const std::string& path, ArchiveReading& reading, std::vector<SourceEntry>& entries,
                       std::vector<std::string>& problems);
