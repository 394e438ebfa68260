/*
 * Walks a folder tree without following symbolic links and records each entry's kind, mode, size
 * and an FNV-1a digest of each regular file's bytes. ListSandbox starts the recursion in ListInto,
 * which descends into every listed folder and leaves out folders named in skip. SandboxChanges
 * compares two listings path by path, giving removals and changes in path order and then
 * additions. DescribeSandboxChanges joins those results one per line.
 */
#include "support/sandbox_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened digests to 0, the same value used for folders and non-regular
// entries. A read error ends the loop and keeps the digest computed so far.
uint64_t DigestOf(const std::string& path) {
    uint64_t digest = 1469598103934665603ull;  // FNV-1a
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return 0;
    unsigned char chunk[65536];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) {
        for (ssize_t i = 0; i < got; ++i) digest = (digest ^ chunk[i]) * 1099511628211ull;
    }
    close(fd);
    return digest;
}

bool Skipped(const std::string& relative, const std::vector<std::string>& skip) {
    for (const std::string& folder : skip) {
        if (relative == folder) return true;
        // The '/' check stops a longer sibling name from matching as a prefix; for example, with a
        // skip entry of "c/Work/Out", the path "c/Work/Out2" is not skipped.
        if (relative.size() > folder.size() && relative.compare(0, folder.size(), folder) == 0 &&
            relative[folder.size()] == '/') {
            return true;
        }
    }
    return false;
}

void ListInto(const std::string& root, const std::string& relative, const std::vector<std::string>& skip,
              SandboxListing* listing) {
    std::string folder = relative.empty() ? root : root + "/" + relative;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (struct dirent* item = readdir(dir)) {
        std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        std::string path = relative.empty() ? name : relative + "/" + name;
        struct stat info;
        // lstat is used rather than stat, so a symbolic link is listed as itself with its own mode
        // and size and is never followed. An entry that disappears between readdir and lstat is
        // dropped.
        if (lstat((root + "/" + path).c_str(), &info) != 0) continue;
        bool isFolder = S_ISDIR(info.st_mode);
        // A skipped folder is left out with all it holds; anything else that
        // takes its name is still listed.
        if (isFolder && Skipped(path, skip)) continue;
        SandboxItem entry;
        entry.folder = isFolder;
        entry.mode = info.st_mode;
        if (!isFolder) {
            entry.size = static_cast<uint64_t>(info.st_size);
            // Only regular files are read for a digest; links and special files are compared by
            // size and mode alone.
            entry.digest = S_ISREG(info.st_mode) ? DigestOf(root + "/" + path) : 0;
        }
        (*listing)[path] = entry;
        // The folder is recorded before descending, so its entry exists even when it is empty or
        // cannot be opened.
        if (isFolder) ListInto(root, path, skip, listing);
    }
    closedir(dir);
}

}  // namespace

SandboxListing ListSandbox(const std::string& root, const std::vector<std::string>& skip) {
    SandboxListing listing;
    ListInto(root, "", skip, &listing);
    return listing;
}

std::vector<std::string> SandboxChanges(const SandboxListing& before, const SandboxListing& after) {
    std::vector<std::string> changes;
    for (const auto& [path, item] : before) {
        auto found = after.find(path);
        if (found == after.end()) {
            changes.push_back("removed " + path);
        } else if (!(found->second == item)) {
            changes.push_back("changed " + path);
        }
    }
    for (const auto& [path, item] : after) {
        // Additions are appended after the pass over before, so they always come last in the
        // result.
        if (!before.count(path)) changes.push_back("added " + path);
    }
    return changes;
}

std::string DescribeSandboxChanges(const SandboxListing& before, const SandboxListing& after) {
    std::string text;
    for (const std::string& change : SandboxChanges(before, after)) text += change + "\n";
    return text;
}
