// A folder tree with what extraction meets in practice (empty files and
// folders, nesting, incompressible and compressible data across several
// stages, even-second times), and a tree read back for comparison.
#pragma once
#include <ctime>
#include <map>
#include <string>

void MakeSampleTree(const std::string& root);

struct TreeItem {
    bool folder;
    std::string content;
    time_t mtime;   // 0 for folders
    bool operator==(const TreeItem& other) const {
        return folder == other.folder && content == other.content && mtime == other.mtime;
    }
};

// Every regular file and folder below root, by relative path.
std::map<std::string, TreeItem> ReadTree(const std::string& root);
