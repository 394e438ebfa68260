/*
 * Writes a fixed sample folder tree for extraction tests and reads any folder tree back as a map
 * from relative path to kind, bytes and modification time. A test can compare an extracted tree
 * with the source tree using TreeItem's operator==. MakeSampleTree gives each file its own time,
 * and ReadTree fills exactly the three fields that operator== compares.
 */
#include "support/sample_tree.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/image_builder.h"
#include "support/zip_writer.h"

namespace fs = std::filesystem;

namespace {

// Builds deterministic text of exactly size bytes from six words, chosen by (i*7 + i/5) % 6; for
// example, i=1 picks word 1, and i=5 picks (35+1)%6 = 0.
std::string Prose(size_t size) {
    static const char* words[] = {"unzip ", "folder ", "entry ", "deflate ", "volume ", "meter\n"};
    std::string text;
    for (unsigned i = 0; text.size() < size; ++i) text += words[(i * 7 + i / 5) % 6];
    // The last word is usually cut short so that the length is exact.
    text.resize(size);
    return text;
}

}  // namespace

void MakeSampleTree(const std::string& root) {
    const std::map<std::string, std::string> files = {
        {"readme.txt", "Read me first.\r\n"},
        {"empty.txt", ""},
        {"data/noise.bin", zipw::Noise(70000, 11)},
        {"data/prose.txt", Prose(300000)},
        {"data/deep/nested/leaf.txt", Prose(2049)},
        {"exact-stage.bin", zipw::Noise(2048, 3)},
    };
    time_t when = 1623764730;  // 2021-06-15 13:45:30 UTC; even seconds survive DOS time
    for (const auto& [name, content] : files) {
        fs::create_directories(fs::path(root + "/" + name).parent_path());
        WriteFileBytes(root + "/" + name, content);
        struct timespec times[2] = {{when, 0}, {when, 0}};
        utimensat(AT_FDCWD, (root + "/" + name).c_str(), times, 0);
        // Files are stamped in map (name) order, each one a day, an hour and two seconds after the
        // one before, so no two share a time. The step of 90002 seconds is even, so every time
        // stays on a two-second boundary.
        when += 86400 + 3602;
    }
    // An empty folder has no file whose parent path would create it, so it is made explicitly.
    fs::create_directories(root + "/emptydir");
}

std::map<std::string, TreeItem> ReadTree(const std::string& root) {
    std::map<std::string, TreeItem> tree;
    if (!fs::exists(root)) return tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        std::string relative = fs::relative(item.path(), root).string();
        struct stat info;
        stat(item.path().c_str(), &info);
        bool folder = item.is_directory();
        // Folders get no content and an mtime of 0, so folder times never affect a comparison.
        tree[relative] = {folder, folder ? "" : ReadFileBytes(item.path()), folder ? 0 : info.st_mtime};
    }
    return tree;
}
