// Finished archives named as sources: a ZIP archive's stored and deflated
// entries are taken as they stand, everything else (other methods, other
// encryption, tar, 7z, cpio, ISO) is unpacked by libarchive into a scratch
// folder and packed again like a file.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sources/source_tree.h"

// A SOURCE named on the command line is unpacked when its name says it is an
// archive, or when it is a program with a ZIP archive appended.
bool IsArchiveSource(const std::string& path);

// An archive listed whose data waits until every name has been checked: its
// entries to unpack, by the number of their header, or by name for the
// entries of a ZIP archive that are packed again.
struct PendingArchive {
    std::string path;
    uint64_t size = 0;                                // of the archive file
    bool byName = false;
    std::vector<std::pair<uint64_t, size_t>> numbered;  // header number, entry index
    std::multimap<std::string, size_t> named;         // stored name, entry index
    uint64_t unpacked = 0;                            // bytes counted so far
};

struct ArchiveReading {
    const SourceOptions& options;
    std::optional<std::string> password;  // the options' one, or asked once
    bool asked = false;
    std::string comment;                  // the first archive comment met
    std::vector<PendingArchive> pending;
    uint64_t unpacked = 0;                // all archives, as declared or as unpacked
};

// Lists the archive's entries (names relative to its top) from its headers
// or its central directory, without unpacking any data; the sizes the
// headers declare are held to the limits at once. What cannot be packed
// goes to problems, naming the entry or the archive.
void AddArchiveEntries(const std::string& path, ArchiveReading& reading, std::vector<SourceEntry>& entries,
                       std::vector<std::string>& problems);

// Unpacks the listed entries' data into the scratch folder, holding the
// bytes as they come to the limits again (a header may lie about a size).
void UnpackArchives(ArchiveReading& reading, std::vector<SourceEntry>& entries, std::vector<std::string>& problems);
