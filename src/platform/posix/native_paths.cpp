// The sandbox's name space: drive letters and UNC shares mapped to host
// folders, and the translation of Windows paths into host paths.
#include <string.h>
#include <sys/stat.h>
#include <functional>
#include <map>
#include <vector>
#include "native_internal.h"

namespace {

struct Drive {
    bool mapped = false;
    std::string root;
    UINT type = 0;  // 0: the default for the letter
    bool hasLabel = false;
    std::string label;
    DWORD serial = 0x1A2B3C4D;
    bool mediaPresent = true;
};

Drive drives[26];
std::map<std::string, std::string> shares;  // "server\share" in upper case -> host folder
std::string currentDirectory = "C:\\";

int DriveIndex(char letter) {
    if (letter >= 'a' && letter <= 'z') return letter - 'a';
    if (letter >= 'A' && letter <= 'Z') return letter - 'A';
    return -1;
}

std::string Upper(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return out;
}

std::string WithoutTrailingSlashes(const char* folder) {
    std::string root = folder;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

// Windows refuses these in a name; '*' and '?' only as wildcards.
bool IsValidNameChar(unsigned char c, bool wildcardsAllowed) {
    if (c < 0x20) return false;
    if (strchr("<>:\"|", c)) return false;
    if (!wildcardsAllowed && (c == '*' || c == '?')) return false;
    return true;
}

// Splits at the separators of the UTF-16 form, where a double-byte character
// of an ANSI path is one unit however its trail byte looks (as CharNextA steps
// over it); each component then in the host's encoding.
std::vector<std::string> SplitComponents(const std::u16string& path) {
    std::vector<std::string> parts;
    std::u16string part;
    for (char16_t c : path) {
        if (c == u'\\') {
            parts.push_back(NativeWideToHost(part));
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(NativeWideToHost(part));
    return parts;
}

int DriveIndex(char16_t letter) { return letter < 0x80 ? DriveIndex((char)letter) : -1; }

// Applies "." and ".." within the volume: ".." at the root stays at the root,
// as Windows does, so nothing escapes the mapped folder.
bool NormaliseComponents(const std::vector<std::string>& parts, std::vector<std::string>* out,
                         bool wildcardsInLast) {
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        bool last = i + 1 == parts.size();
        if (p.empty()) {
            if (last) out->push_back(p);  // trailing separator: an empty final name
            continue;
        }
        if (p == ".") continue;
        if (p == "..") {
            if (!out->empty()) out->pop_back();
            continue;
        }
        for (unsigned char c : p)
            if (!IsValidNameChar(c, wildcardsInLast && last)) return false;
        // As Windows (and Wine) normalise names: a folder name loses one
        // trailing dot ("a.\b" is "a\b"), the final name all its trailing
        // dots and spaces ("b. ." is "b").
        std::string name = p;
        if (!last && name.back() == '.') name.pop_back();
        if (last)
            while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
        // "...\" would become "..": a name no host folder may be given.
        if (name == "." || name == "..") return false;
        if (name.empty()) continue;
        out->push_back(name);
    }
    return true;
}

struct ResolvedPath {
    std::string hostRoot;
    std::string prefix;  // "C:" or "\\server\share"
    std::vector<std::string> components;
};

// `windowsPath` in UTF-16 (see WideForm).
bool Resolve(const std::u16string& windowsPath, ResolvedPath* resolved, bool wildcardsInLast) {
    std::u16string path = windowsPath;
    for (char16_t& c : path)
        if (c == u'/') c = u'\\';
    if (path.empty()) return false;

    std::u16string rest;
    if (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\') {
        std::vector<std::string> parts = SplitComponents(path.substr(2));
        if (parts.size() < 2 || parts[0].empty() || parts[1].empty()) return false;
        auto share = shares.find(Upper(parts[0] + "\\" + parts[1]));
        if (share == shares.end()) return false;
        resolved->hostRoot = share->second;
        resolved->prefix = "\\\\" + parts[0] + "\\" + parts[1];
        parts.erase(parts.begin(), parts.begin() + 2);
        if (parts.empty()) parts.push_back("");
        std::vector<std::string> joined;
        if (!NormaliseComponents(parts, &joined, wildcardsInLast)) return false;
        resolved->components = joined;
        return true;
    }

    char letter;
    std::u16string cwd = NativeAnsiToWide(currentDirectory.data(), currentDirectory.size());
    if (path.size() >= 2 && path[1] == u':' && DriveIndex(path[0]) >= 0) {
        letter = (char)path[0];
        rest = path.substr(2);
        if (rest.empty() || rest[0] != u'\\') {
            // Drive-relative: against the current directory when it is on that drive.
            if (DriveIndex(cwd[0]) == DriveIndex(letter)) rest = cwd.substr(2) + u"\\" + rest;
            else rest = u"\\" + rest;
        }
    } else {
        letter = (char)cwd[0];
        if (path[0] == u'\\') rest = path;
        else rest = cwd.substr(2) + u"\\" + path;
    }
    int index = DriveIndex(letter);
    if (index < 0 || !drives[index].mapped) return false;
    const Drive& drive = drives[index];
    resolved->hostRoot = drive.root;
    resolved->prefix = std::string(1, (char)(index + 'A')) + ":";
    std::vector<std::string> parts = SplitComponents(rest.substr(1));
    std::vector<std::string> joined;
    if (!NormaliseComponents(parts, &joined, wildcardsInLast)) return false;
    resolved->components = joined;
    return true;
}

}  // namespace

bool NativeMapDrive(char letter, const char* hostFolder) {
    int index = DriveIndex(letter);
    if (index < 0 || !hostFolder || !*hostFolder) return false;
    // The mapping itself must be a plain folder path: a ".." in it would let
    // paths climb above what the test meant to expose.
    std::string root = WithoutTrailingSlashes(hostFolder);
    if (root.find("/../") != std::string::npos || root.compare(0, 3, "../") == 0 || root == ".." ||
        (root.size() >= 3 && root.compare(root.size() - 3, 3, "/..") == 0))
        return false;
    drives[index].mapped = true;
    drives[index].root = root;
    return true;
}

void NativeUnmapDrive(char letter) {
    int index = DriveIndex(letter);
    if (index >= 0) drives[index] = Drive();
}

void NativeSetDriveType(char letter, UINT type) {
    int index = DriveIndex(letter);
    if (index >= 0) drives[index].type = type;
}

void NativeSetVolumeLabel(char letter, const char* label) {
    int index = DriveIndex(letter);
    if (index < 0) return;
    drives[index].hasLabel = label != nullptr;
    drives[index].label = label ? label : "";
}

void NativeSetVolumeSerial(char letter, DWORD serial) {
    int index = DriveIndex(letter);
    if (index >= 0) drives[index].serial = serial;
}

void NativeSetMediaPresent(char letter, bool present) {
    int index = DriveIndex(letter);
    if (index >= 0) drives[index].mediaPresent = present;
}

bool NativeMapShare(const char* server, const char* share, const char* hostFolder) {
    if (!server || !share || !hostFolder || !*server || !*share) return false;
    std::string root = WithoutTrailingSlashes(hostFolder);
    if (root.find("..") != std::string::npos) return false;
    shares[Upper(std::string(server) + "\\" + share)] = root;
    return true;
}

// A path of an ANSI call is read through the code page, one of a wide call
// as it is; its components then go to the host in UTF-8.
static bool WideForm(const char* windowsPath, std::u16string* wide) {
    if (!windowsPath) return false;
    *wide = NativeAnsiToWide(windowsPath, strlen(windowsPath));
    return true;
}

static bool WideForm(const WCHAR* windowsPath, std::u16string* wide) {
    if (!windowsPath) return false;
    *wide = NativeWide(windowsPath);
    return true;
}

static bool HostPathOf(const std::u16string& windowsPath, std::string* hostPath, bool wildcardsInLast) {
    ResolvedPath resolved;
    if (!Resolve(windowsPath, &resolved, wildcardsInLast)) return false;
    std::string host = resolved.hostRoot;
    for (const std::string& c : resolved.components) {
        if (c.empty()) continue;
        host += "/" + c;
    }
    *hostPath = host;
    return true;
}

// Another process at work in the same folders: it runs as a file call
// resolves its path, before the call acts, and not inside its own calls.
static std::function<void(const std::string&)> pathHook;
static bool inPathHook;

static bool Hooked(bool resolved, const std::string& hostPath) {
    if (resolved && pathHook && !inPathHook) {
        inPathHook = true;
        pathHook(hostPath);
        inPathHook = false;
    }
    return resolved;
}

void NativeSetPathHook(std::function<void(const std::string& hostPath)> hook) { pathHook = hook; }

bool NativeHostPath(const char* windowsPath, std::string* hostPath) {
    std::u16string wide;
    return Hooked(WideForm(windowsPath, &wide) && HostPathOf(wide, hostPath, false), *hostPath);
}

bool NativeHostPathW(const WCHAR* windowsPath, std::string* hostPath) {
    std::u16string wide;
    return Hooked(WideForm(windowsPath, &wide) && HostPathOf(wide, hostPath, false), *hostPath);
}

// For FindFirstFile: the host folder and the final name (possibly a pattern).
template <typename C>
static bool HostFolderAndName(const C* windowsPath, std::string* hostFolder, std::string* name) {
    ResolvedPath resolved;
    std::u16string wide;
    if (!WideForm(windowsPath, &wide) || !Resolve(wide, &resolved, true)) return false;
    if (resolved.components.empty()) return false;
    *name = resolved.components.back();
    std::string host = resolved.hostRoot;
    for (size_t i = 0; i + 1 < resolved.components.size(); ++i) host += "/" + resolved.components[i];
    *hostFolder = host;
    return true;
}

bool NativeHostFolderAndName(const char* windowsPath, std::string* hostFolder, std::string* name) {
    bool resolved = HostFolderAndName(windowsPath, hostFolder, name);
    return Hooked(resolved, resolved ? *hostFolder + "/" + *name : std::string());
}

bool NativeHostFolderAndNameW(const WCHAR* windowsPath, std::string* hostFolder, std::string* name) {
    bool resolved = HostFolderAndName(windowsPath, hostFolder, name);
    return Hooked(resolved, resolved ? *hostFolder + "/" + *name : std::string());
}

// The full Windows form of a path (in the ANSI page), or "" when it does not resolve.
std::string NativeFullWindowsPath(const char* windowsPath) {
    ResolvedPath resolved;
    std::u16string wide;
    if (!WideForm(windowsPath, &wide) || !Resolve(wide, &resolved, false)) return "";
    std::string full = resolved.prefix;
    bool any = false;
    for (const std::string& c : resolved.components) {
        if (c.empty()) continue;
        full += "\\" + c;
        any = true;
    }
    if (!any) full += "\\";
    return NativeHostToAnsi(full);
}

const std::string& NativeCurrentDirectoryPath() { return currentDirectory; }

void NativeSetCurrentDirectory(const char* windowsPath) {
    std::string full = NativeFullWindowsPath(windowsPath);
    if (!full.empty() && full[1] == ':') currentDirectory = full;
}

std::string NativeCurrentDirectory() { return currentDirectory; }

BOOL SetCurrentDirectoryA(LPCSTR path) {
    NativeNoteCall(std::string("SetCurrentDirectory ") + (path ? path : ""));
    std::string host;
    std::string full = NativeFullWindowsPath(path);
    struct stat st;
    if (full.empty() || full[1] != ':' || !NativeHostPath(full.c_str(), &host) ||
        stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(full.empty() ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    currentDirectory = full;
    return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
    DWORD length = (DWORD)currentDirectory.size();
    if (!buffer || size <= length) return length + 1;
    memcpy(buffer, currentDirectory.c_str(), length + 1);
    return length;
}

static int DriveOfRoot(LPCSTR root) {
    if (!root) return DriveIndex(currentDirectory[0]);
    if (DriveIndex(root[0]) < 0 || root[1] != ':') return -1;
    return DriveIndex(root[0]);
}

UINT GetDriveTypeA(LPCSTR root) {
    if (root && root[0] == '\\' && root[1] == '\\') {
        std::string host;
        return NativeHostPath(root, &host) ? DRIVE_REMOTE : DRIVE_NO_ROOT_DIR;
    }
    int index = DriveOfRoot(root);
    if (index < 0 || !drives[index].mapped) return DRIVE_NO_ROOT_DIR;
    if (drives[index].type) return drives[index].type;
    return index < 2 ? DRIVE_REMOVABLE : DRIVE_FIXED;
}

static void CopyTruncated(LPSTR dest, DWORD size, const std::string& text) {
    if (!dest || !size) return;
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    memcpy(dest, text.data(), n);
    dest[n] = 0;
}

BOOL GetVolumeInformationA(LPCSTR root, LPSTR volumeName, DWORD volumeNameSize, LPDWORD serial,
                           LPDWORD maxComponentLength, LPDWORD fileSystemFlags,
                           LPSTR fileSystemName, DWORD fileSystemNameSize) {
    int index = DriveOfRoot(root);
    // "A:" alone names the drive as well (measured under Wine).
    if (index < 0 || (root && root[2] != '\\' && root[2] != '/' && root[2] != '\0')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const Drive& drive = drives[index];
    if (!drive.mapped) {
        SetLastError(ERROR_NO_SUCH_DEVICE);
        return FALSE;
    }
    if (!drive.mediaPresent) {
        SetLastError(ERROR_NOT_READY);
        return FALSE;
    }
    CopyTruncated(volumeName, volumeNameSize, drive.label);
    if (serial) *serial = drive.serial;
    if (maxComponentLength) *maxComponentLength = 255;
    if (fileSystemFlags) *fileSystemFlags = 0;
    CopyTruncated(fileSystemName, fileSystemNameSize, GetDriveTypeA(root) == DRIVE_REMOVABLE ? "FAT" : "NTFS");
    return TRUE;
}

bool NativeSameNameIgnoringCase(const std::string& a, const std::string& b) {
    return Upper(a) == Upper(b);
}

void NativeResetFiles();  // in native_files.cpp; the name space is reset with it
void NativeResetPaths() {
    for (Drive& d : drives) d = Drive();
    shares.clear();
    currentDirectory = "C:\\";
    pathHook = nullptr;
}
