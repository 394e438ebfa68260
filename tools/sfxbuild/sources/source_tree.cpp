/*
 * Turns the sources named on the command line into one flat list of entries, each named as it will
 * be stored. Folders are walked recursively in sorted order, plain files are kept by their host
 * path, and named archives go through the archive reader. Every name then gets the prefix and is
 * checked against what the self-extractor and Windows accept, and names that differ only in case
 * are found. Problems are gathered instead of stopping at the first, and archives are unpacked
 * only when none were found. A single Fail reports at most twenty problems.
 */
#include "sources/source_tree.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include "common/build_failure.h"
#include "engine/entry_name_rules.h"
#include "sources/archive_source.h"
#include "sources/zip_archive.h"

namespace {

std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool DecodeUtf8(const std::string& text, std::u32string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size();) {
        uint8_t lead = static_cast<uint8_t>(text[i]);
        // The lead byte sets the sequence length: 0xC3 >> 5 is 6 (one more byte), 0xE2 >> 4 is 14
        // (two), 0xF0 >> 3 is 30 (three). A stray continuation byte or 0xF8 and above gives -1. i
        // + extra reaching the size refuses a sequence cut off at the end.
        int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + extra >= text.size())
            return false;
        // Keeps only the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
        // for four.
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            uint8_t next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3F);
        }
        // Each length has a smallest value it may carry, which refuses overlong forms: C0 80
        // decodes to 0, below 0x80, and fails.
        static const char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (c < smallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        out.push_back(c);
        i += 1 + extra;
    }
    return true;
}

std::u16string Utf16(const std::u32string& text)
{
    std::u16string units;
    for (char32_t c : text) {
        if (c < 0x10000) {
            units.push_back(static_cast<char16_t>(c));
        } else {
            // A surrogate pair: U+1F600 less 0x10000 is 0xF600, giving 0xD800 + 0x3D = 0xD83D,
            // then 0xDC00 + 0x200 = 0xDE00.
            units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    return units;
}

// Windows compares names without regard to case, over all of Unicode, by
// one character's upper case at a time. ICU's simple mapping is the same on
// every machine, whatever locale the builder runs in or can find.
std::u32string FoldedCase(const std::u32string& name)
{
    std::u32string folded = name;
    for (char32_t& c : folded)
        c = static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
    return folded;
}

bool IsPlainAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

// Characters Windows does not allow in a file name (':' and '\' included:
// the stub would take them for a drive or a folder separator).
bool IsForbiddenCharacter(char c)
{
    // The NUL byte is refused by the < 0x20 test, not by strchr.
    return static_cast<uint8_t>(c) < 0x20 || std::strchr("<>:\"|?*\\", c) != nullptr;
}

bool HasTrailingDotOrBlank(const std::string& name)
{
    // Splits on '/' and checks the last character of each component. "a./b" and "a /b" fail, and
    // so does "a//b" through its empty component.
    size_t start = 0;
    while (start < name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (end > start && (name[end - 1] == '.' || name[end - 1] == ' '))
            return true;
        if (end == start)
            return true;  // an empty component, as in "a//b"
        start = end + 1;
    }
    return false;
}

// State shared by one collection. reading carries the password and the pending archives across all
// sources. foldersOnPath holds only the folders of the current descent, so one folder reached
// twice through separate links is allowed and only a cycle is refused.
struct Walk {
    const SourceOptions& options;
    ArchiveReading reading;
    std::vector<SourceEntry> entries;
    std::vector<std::string> problems;
    std::set<std::pair<dev_t, ino_t>> foldersOnPath;  // a followed link back up would never end
};

std::vector<std::string> SortedFolderNames(Walk& walk, const std::string& path)
{
    std::vector<std::string> names;
    DIR* folder = opendir(path.c_str());
    if (!folder) {
        walk.problems.push_back("cannot read folder " + Quoted(path) + ": " + std::strerror(errno));
        return names;
    }
    while (const dirent* item = readdir(folder)) {
        std::string name = item->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(folder);
    // Sorting by bytes makes the entry order independent of the order readdir returns.
    std::sort(names.begin(), names.end());
    return names;
}

void AddPath(Walk& walk, const std::string& path, const std::string& name, bool named = false);

void AddFolder(Walk& walk, const std::string& path, const std::string& name, const struct stat& info)
{
    auto id = std::make_pair(info.st_dev, info.st_ino);
    // Insertion fails only when this device and inode is already an ancestor on the current path.
    if (!walk.foldersOnPath.insert(id).second) {
        walk.problems.push_back("folder " + Quoted(path) + " contains itself through a symbolic link");
        return;
    }
    std::vector<std::string> children = SortedFolderNames(walk, path);
    for (const std::string& child : children)
        AddPath(walk, path + "/" + child, name.empty() ? child : name + "/" + child);
    // A folder with children is implied by their names, so only an empty one gets its own entry.
    // The top folder of a source has an empty name and gets none.
    if (children.empty() && !name.empty()) {
        SourceEntry e;
        e.name = name + "/";
        e.folder = true;
        e.modified = info.st_mtime;
        walk.entries.push_back(e);
    }
    walk.foldersOnPath.erase(id);
}

void AddFile(Walk& walk, const std::string& path, const std::string& name, const struct stat& info)
{
    // Opening now reports an unreadable file while listing. The data itself is read later through
    // hostPath.
    int probe = open(path.c_str(), O_RDONLY);
    if (probe < 0) {
        walk.problems.push_back("cannot read file " + Quoted(path) + ": " + std::strerror(errno));
        return;
    }
    close(probe);
    SourceEntry e;
    e.name = name;
    e.hostPath = path;
    e.size = static_cast<uint64_t>(info.st_size);
    e.modified = info.st_mtime;
    e.encrypt = walk.options.encryptAll;
    walk.entries.push_back(e);
}

// A source named on the command line is followed when it is a link, as the
// user meant what it points to; links found inside folders only on request.
void AddPath(Walk& walk, const std::string& path, const std::string& name, bool named)
{
    struct stat info;
    // stat follows a link named on the command line, so S_ISLNK below is only ever seen for links
    // met inside folders.
    if ((named ? stat(path.c_str(), &info) : lstat(path.c_str(), &info)) != 0) {
        walk.problems.push_back("cannot find " + Quoted(path) + ": " + std::strerror(errno));
        return;
    }
    if (S_ISLNK(info.st_mode)) {
        if (!walk.options.followSymlinks) {
            walk.problems.push_back(Quoted(path) + " is a symbolic link (--follow-symlinks packs what it points to)");
            return;
        }
        if (stat(path.c_str(), &info) != 0) {
            walk.problems.push_back("cannot read " + Quoted(path) + " through its symbolic link: " +
                                    std::strerror(errno));
            return;
        }
    }
    // Only a named regular file is tested as an archive; a ZIP archive found inside a folder is
    // packed as a file.
    if (S_ISDIR(info.st_mode))
        AddFolder(walk, path, name, info);
    else if (S_ISREG(info.st_mode) && named && IsArchiveSource(path))
        AddArchiveEntries(path, walk.reading, walk.entries, walk.problems);
    else if (S_ISREG(info.st_mode))
        AddFile(walk, path, name, info);
    else
        walk.problems.push_back(Quoted(path) + " is neither a file nor a folder");
}

std::string BaseName(const std::string& path)
{
    std::string trimmed = path;
    // Trailing slashes are trimmed but "/" itself is kept: "dir/sub/" gives "sub", and "/" gives
    // "/".
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

bool IsFolderPath(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Every name, every folder a name implies, compared as Windows compares them.
void FindCaseDuplicates(const std::vector<SourceEntry>& entries, std::vector<std::string>& problems)
{
    // Keyed by the folded name, this keeps the first spelling met and whether it was a folder.
    std::map<std::u32string, std::pair<std::string, bool>> seen;  // folded -> (name, is folder)
    std::u32string decoded;
    auto claim = [&](const std::string& name, bool folder) {
        // A name that is not UTF-8 is skipped here; StoredNameProblem already reports it.
        if (!DecodeUtf8(name, decoded))
            return;
        auto placed = seen.emplace(FoldedCase(decoded), std::make_pair(name, folder));
        const auto& earlier = placed.first->second;
        // Every file under "a/" claims the folder "a" again, so a folder claimed twice with the
        // same spelling is no problem.
        if (placed.second || (folder && earlier.second && earlier.first == name))
            return;
        if (earlier.first == name)
            problems.push_back(Quoted(name) + " comes from two sources");
        else
            problems.push_back(Quoted(earlier.first) + " and " + Quoted(name) + " would be the same " +
                               (folder || earlier.second ? "path" : "file") + " on Windows, which ignores case");
    };
    for (const SourceEntry& e : entries) {
        // A folder entry loses its trailing slash, and each leading part is claimed as a folder.
        // "A/b.txt" claims "A" and then "A/b.txt", so a later "a/c.txt" clashes on "a".
        std::string name = e.folder ? e.name.substr(0, e.name.size() - 1) : e.name;
        for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
            claim(name.substr(0, slash), true);
        claim(name, e.folder);
    }
}

std::string Where(const SourceEntry& e)
{
    return e.origin.empty() ? e.hostPath : e.origin;
}

}  // namespace

std::string StoredNameProblem(const std::string& name)
{
    std::u32string decoded;
    // The limit is in bytes of UTF-8, not characters, and is checked before decoding.
    if (name.size() > ZIP_NAME_LIMIT)
        return "is " + std::to_string(name.size()) + " bytes long; the self-extractor takes names of at most 200";
    if (!DecodeUtf8(name, decoded))
        return "is not valid UTF-8";
    if (std::any_of(name.begin(), name.end(), IsForbiddenCharacter))
        return "holds a character Windows does not allow in names";
    std::string bare = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
    // Refuses a name that is only a slash, or one that starts with a slash.
    if (bare.empty() || bare[0] == '/')
        return "is not a relative name";
    // The stub checks a UTF-8 name (bit 11) in UTF-16, as Windows will see it.
    bool safe = IsPlainAscii(name) ? IsSafeNameText(name.c_str(), true) : IsSafeNameUnits(Utf16(decoded).c_str(), true);
    // ASCII names are checked as bytes and other names as UTF-16 units, so the check matches what
    // the stub sees for each kind.
    if (!safe)
        return "would be refused by the self-extractor (a device name, or a component of dots)";
    if (HasTrailingDotOrBlank(bare))
        return "has a component ending in a dot or a blank, which Windows drops";
    return "";
}

std::vector<SourceEntry> CollectSources(const std::vector<std::string>& sources, const SourceOptions& options,
                                        std::string* archiveComment)
{
    // The reading starts from the password given in the options; a missing one is asked for at
    // most once, when an archive needs it.
    Walk walk{options, ArchiveReading{options, options.password}, {}, {}, {}};
    for (const std::string& source : sources)
        AddPath(walk, source, IsFolderPath(source) ? "" : BaseName(source), true);
    // With no entries, the prefix alone becomes a folder: an empty name plus the prefix "app/"
    // stores "app/".
    if (walk.entries.empty() && !options.prefix.empty()) {
        SourceEntry e;  // the prefix alone, as an empty folder
        e.folder = true;
        walk.entries.push_back(e);
    }
    for (SourceEntry& e : walk.entries) {
        // The prefix is added before the name checks, so the prefix is held to the same rules as
        // the names.
        e.name = options.prefix + e.name;
        std::string problem = StoredNameProblem(e.name);
        if (!problem.empty())
            walk.problems.push_back("name " + Quoted(e.name) + (Where(e).empty() ? "" : " of " + Quoted(Where(e))) +
                                    " " + problem);
        // The UTF-8 flag is set per entry, only for names with a byte of 0x80 or above.
        e.utf8 = !IsPlainAscii(e.name);
    }
    if (archiveComment)
        *archiveComment = walk.reading.comment;
    FindCaseDuplicates(walk.entries, walk.problems);
    // Archive data reaches the scratch folder only when the listing found no problem, so a build
    // that will fail unpacks nothing.
    if (walk.problems.empty())
        UnpackArchives(walk.reading, walk.entries, walk.problems);
    if (walk.problems.empty())
        return walk.entries;
    std::string message = "nothing written:";
    // At most twenty problems are listed; any beyond that are given only as a count.
    const size_t shown = 20;
    for (size_t i = 0; i < walk.problems.size() && i < shown; ++i)
        message += "\n  " + walk.problems[i];
    if (walk.problems.size() > shown)
        message += "\n  and " + std::to_string(walk.problems.size() - shown) + " more";
    Fail(message);
}
