// Files over host descriptors: the _l* calls, folder search, attributes,
// folder creation and file times, with fault injection on each.
#include <dirent.h>
#include <stdio.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <stdlib.h>
#include <map>
#include <vector>
#include "native_internal.h"

namespace {

// On request, a file opened only for reading is read ahead in large pieces.
// Off by default: the stub reads its archive 2,048 bytes at a time, and on
// Windows each of those reads is a system call, so one host call per read is
// what the stub really costs; the benchmark shows both. With read-ahead the
// position is kept here; the host descriptor's own offset means nothing.
enum { READ_AHEAD = 65536 };
bool readAheadWanted = false;

struct OpenFile {
    int fd;
    std::string hostPath;
    bool readAhead;
    off_t position;                 // with readAhead: where the next read starts
    off_t aheadStart;               // file offset of ahead[0]
    size_t aheadLength;             // bytes valid in ahead
    std::vector<char> ahead;
};

struct FindState {
    std::vector<WIN32_FIND_DATAA> matches;
    std::vector<std::string> hostNames;  // the same, as the wide calls give them
    size_t next;
};

struct Times {
    FILETIME creation, access, write;
    bool hasCreation, hasAccess, hasWrite;
};

// Handles look like Windows ones: small multiples of four, never 0 or -1.
std::map<int, OpenFile> files;
int nextFile = 0x40;
std::map<uintptr_t, FindState> finds;
uintptr_t nextFind = 0x9000;
std::map<std::string, Times> fileTimes;
LONG timeZoneBias = 0;

const uint64_t FILETIME_UNIX_EPOCH = 116444736000000000ULL;  // 1970-01-01 in 100 ns since 1601

uint64_t ToInteger(const FILETIME& t) { return ((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime; }
FILETIME FromInteger(uint64_t v) { return FILETIME{(DWORD)v, (DWORD)(v >> 32)}; }

FILETIME FromTimespec(const struct timespec& ts) {
    return FromInteger(FILETIME_UNIX_EPOCH + (uint64_t)ts.tv_sec * 10000000ULL + (uint64_t)ts.tv_nsec / 100);
}

struct timespec ToTimespec(const FILETIME& t) {
    int64_t v = (int64_t)(ToInteger(t) - FILETIME_UNIX_EPOCH);
    struct timespec ts;
    ts.tv_sec = (time_t)(v / 10000000);
    ts.tv_nsec = (long)((v % 10000000) * 100);
    if (ts.tv_nsec < 0) {
        ts.tv_nsec += 1000000000;
        ts.tv_sec -= 1;
    }
    return ts;
}

void SetErrorFromErrno() {
    switch (errno) {
        case ENOENT: SetLastError(ERROR_FILE_NOT_FOUND); break;
        case ENOTDIR: SetLastError(ERROR_PATH_NOT_FOUND); break;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS: SetLastError(ERROR_ACCESS_DENIED); break;
        case EEXIST: SetLastError(ERROR_ALREADY_EXISTS); break;
        case ENOSPC: SetLastError(ERROR_DISK_FULL); break;
        case ENAMETOOLONG: SetLastError(ERROR_INVALID_NAME); break;
        case ENOTEMPTY: SetLastError(ERROR_DIR_NOT_EMPTY); break;
        default: SetLastError(ERROR_ACCESS_DENIED); break;
    }
}

OpenFile* Lookup(HFILE file) {
    auto it = files.find(file);
    if (it == files.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &it->second;
}

HFILE Register(int fd, const std::string& hostPath, bool readAhead = false) {
    int handle = nextFile;
    nextFile += 4;
    files[handle] = OpenFile{fd, hostPath, readAhead, 0, 0, 0, {}};
    return handle;
}

// A file written or created through this layer may no longer hold what a
// reader of it saw ahead.
void ForgetReadAhead(const std::string& hostPath) {
    for (auto& f : files)
        if (f.second.readAhead && f.second.aheadLength != 0 && f.second.hostPath == hostPath) f.second.aheadLength = 0;
}

// Reads for a read-ahead handle: from what was read ahead, refilled from the
// host as needed; a short count only at the file's end.
bool ReadAhead(OpenFile* f, char* buffer, UINT count, UINT* done) {
    *done = 0;
    while (*done < count) {
        off_t offset = f->position - f->aheadStart;
        if (f->aheadLength == 0 || offset < 0 || offset >= (off_t)f->aheadLength) {
            if (f->ahead.empty()) f->ahead.resize(READ_AHEAD);
            ssize_t n = pread(f->fd, f->ahead.data(), f->ahead.size(), f->position);
            if (n < 0) {
                if (errno == EINTR) continue;
                f->aheadLength = 0;
                return false;
            }
            f->aheadStart = f->position;
            f->aheadLength = (size_t)n;
            if (n == 0) return true;
            offset = 0;
        }
        size_t available = f->aheadLength - (size_t)offset;
        size_t chunk = count - *done < available ? count - *done : available;
        memcpy(buffer + *done, f->ahead.data() + offset, chunk);
        *done += (UINT)chunk;
        f->position += (off_t)chunk;
    }
    return true;
}

bool ResolveOrFail(LPCSTR path, std::string* host) {
    if (NativeHostPath(path, host)) return true;
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
}

// The read-only attribute is the owner's missing write bit. It is checked
// here, not left to the host, which lets root write anything.
bool IsReadOnlyFile(const std::string& host) {
    struct stat st;
    return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
}

DWORD AttributesOf(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
    if (!(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

// A host symbolic link is what Windows calls a symbolic link or a junction: a
// search reports it as a reparse point, a folder when its target is one,
// with the link's own details, and never what lies behind it.
bool LinksToFolder(const std::string& host) {
    struct stat target;
    return stat(host.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
}

DWORD FoundAttributes(const std::string& host, const struct stat& st) {
    if (!S_ISLNK(st.st_mode)) return AttributesOf(st);
    return FILE_ATTRIBUTE_REPARSE_POINT | (LinksToFolder(host) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE);
}

void FillFindData(const std::string& name, const struct stat& st, DWORD attributes, WIN32_FIND_DATAA* data) {
    memset(data, 0, sizeof *data);
    data->dwFileAttributes = attributes;
    data->ftCreationTime = FromTimespec(st.st_mtim);
    data->ftLastAccessTime = FromTimespec(st.st_atim);
    data->ftLastWriteTime = FromTimespec(st.st_mtim);
    uint64_t size = S_ISREG(st.st_mode) ? (uint64_t)st.st_size : 0;
    data->nFileSizeHigh = (DWORD)(size >> 32);
    data->nFileSizeLow = (DWORD)size;
    size_t n = name.size() < MAX_PATH - 1 ? name.size() : MAX_PATH - 1;
    memcpy(data->cFileName, name.data(), n);
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

// Wildcards as Windows matches them, case-insensitively for ASCII letters;
// "*.*" also matches names without a dot.
bool Matches(const char* pattern, const char* name) {
    if (strcmp(pattern, "*.*") == 0) return true;
    if (*pattern == 0) return *name == 0;
    if (*pattern == '*') {
        for (const char* n = name;; ++n) {
            if (Matches(pattern + 1, n)) return true;
            if (*n == 0) return false;
        }
    }
    if (*name == 0) return false;
    if (*pattern == '?' || UpperAscii(*pattern) == UpperAscii(*name)) return Matches(pattern + 1, name + 1);
    return false;
}

}  // namespace

HFILE _lopen(LPCSTR path, int mode) {
    if (NativeFaultHits(NATIVE_OP_OPEN)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return HFILE_ERROR;
    }
    std::string host;
    if (!ResolveOrFail(path, &host)) return HFILE_ERROR;
    int access = mode & 3;
    int flags = access == OF_WRITE ? O_WRONLY : access == OF_READWRITE ? O_RDWR : O_RDONLY;
    if (flags != O_RDONLY && IsReadOnlyFile(host)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return HFILE_ERROR;
    }
    // Share modes have no host equivalent; opening a folder fails as on Windows.
    int fd = open(host.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        SetErrorFromErrno();
        return HFILE_ERROR;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return HFILE_ERROR;
    }
    return Register(fd, host, readAheadWanted && flags == O_RDONLY);
}

// A new file (mustBeNew: CREATE_NEW, which never opens what is there, a
// link included), or a new or truncated one as _lcreat makes it.
static HFILE CreateHostFile(const std::string& host, bool readOnly, bool mustBeNew = false) {
    if (NativeFaultHits(NATIVE_OP_CREATE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return HFILE_ERROR;
    }
    mode_t mode = readOnly ? 0444 : 0666;
    ForgetReadAhead(host);
    // Most files made are new ones: one host call. Only something already
    // there needs looking at: a folder or a read-only file is not replaced.
    int fd = open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST && mustBeNew) {
        SetLastError(ERROR_FILE_EXISTS);
        return HFILE_ERROR;
    }
    if (fd < 0 && errno == EEXIST) {
        struct stat st;
        if (stat(host.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)))) {
            SetLastError(ERROR_ACCESS_DENIED);
            return HFILE_ERROR;
        }
        fd = open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    }
    if (fd < 0) {
        // A name that cannot be made: its folder is missing, as Windows says.
        if (errno == ENOENT || errno == ENOTDIR) SetLastError(ERROR_PATH_NOT_FOUND);
        else SetErrorFromErrno();
        return HFILE_ERROR;
    }
    return Register(fd, host);
}

HFILE _lcreat(LPCSTR path, int attributes) {
    std::string host;
    // The fault counts the call, also one whose path does not resolve.
    if (!NativeHostPath(path, &host)) {
        if (NativeFaultHits(NATIVE_OP_CREATE)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return HFILE_ERROR;
        }
        SetLastError(ERROR_PATH_NOT_FOUND);
        return HFILE_ERROR;
    }
    return CreateHostFile(host, attributes & FILE_ATTRIBUTE_READONLY);
}

static BOOL SetHostAttributes(const std::string& host, DWORD attributes);

// An object opened by CreateFileW as it is (OPEN_EXISTING): a file, a folder,
// or a link itself, held by an O_PATH descriptor. Its sharing decides what
// others may do to it meanwhile; a delete asked through it happens when it
// closes, to the object it was opened on.
struct HeldObject {
    int fd;
    std::string hostPath;
    DWORD access, share;
    bool deletePending;
};
std::map<uintptr_t, HeldObject> objects;
uintptr_t nextObject = 0x5000;

static bool SameObject(int fd, const std::string& hostPath) {
    struct stat held, there;
    return fstat(fd, &held) == 0 && lstat(hostPath.c_str(), &there) == 0 && held.st_dev == there.st_dev &&
           held.st_ino == there.st_ino;
}

static bool IsEmptyFolder(const std::string& host) {
    DIR* dir = opendir(host.c_str());
    if (!dir) return false;
    int names = 0;
    while (readdir(dir)) ++names;
    closedir(dir);
    return names <= 2;
}

// Windows refuses an open that would delete or rename what someone holds
// without sharing that, or what holds that right against a new opener's share.
static bool SharingAllows(const std::string& host, DWORD access, DWORD share) {
    for (const auto& f : files)
        if ((access & DELETE) && f.second.hostPath == host) return false;
    for (const auto& o : objects) {
        if (o.second.hostPath != host) continue;
        if ((access & DELETE) && !(o.second.share & FILE_SHARE_DELETE)) return false;
        if ((o.second.access & DELETE) && !(share & FILE_SHARE_DELETE)) return false;
    }
    return true;
}

static HANDLE OpenExisting(std::string host, DWORD access, DWORD share, DWORD flags) {
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) {
        SetErrorFromErrno();
        return INVALID_HANDLE_VALUE;
    }
    // Without FILE_FLAG_OPEN_REPARSE_POINT a link is followed to its target.
    bool follow = S_ISLNK(st.st_mode) && !(flags & FILE_FLAG_OPEN_REPARSE_POINT);
    if (follow) {
        char* target = realpath(host.c_str(), nullptr);
        if (!target || stat(target, &st) != 0) {
            free(target);
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        host = target;
        free(target);
    }
    if (S_ISDIR(st.st_mode) && !(flags & FILE_FLAG_BACKUP_SEMANTICS)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if ((flags & FILE_FLAG_DELETE_ON_CLOSE) && (!(access & DELETE) || (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (!SharingAllows(host, access, share)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    int fd = open(host.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        SetErrorFromErrno();
        return INVALID_HANDLE_VALUE;
    }
    uintptr_t handle = nextObject;
    nextObject += 4;
    objects[handle] = HeldObject{fd, host, access, share, (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0};
    return (HANDLE)handle;
}

// Creation for the stub's uses: a file to write, new, or new or truncated,
// counted with _lcreat's faults.
static HANDLE CreateFileAt(bool resolved, const std::string& host, DWORD access, DWORD disposition,
                           DWORD attributes) {
    if ((disposition != CREATE_ALWAYS && disposition != CREATE_NEW) || !(access & GENERIC_WRITE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (!resolved) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    HFILE file = CreateHostFile(host, attributes & FILE_ATTRIBUTE_READONLY, disposition == CREATE_NEW);
    return file == HFILE_ERROR ? INVALID_HANDLE_VALUE : (HANDLE)(intptr_t)file;
}

// Files are made as above; OPEN_EXISTING opens what is there as it is.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, void*, DWORD disposition, DWORD attributes, HANDLE) {
    if (!NativeHasWideCalls()) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return INVALID_HANDLE_VALUE;
    }
    std::string host;
    bool resolved = NativeHostPathW(path, &host);
    if (disposition != OPEN_EXISTING) return CreateFileAt(resolved, host, access, disposition, attributes);
    if (!resolved) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return OpenExisting(host, access, share, attributes);
}

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD, void*, DWORD disposition, DWORD attributes, HANDLE) {
    std::string host;
    bool resolved = NativeHostPath(path, &host);
    return CreateFileAt(resolved, host, access, disposition, attributes);
}

static HeldObject* LookupObject(HANDLE handle) {
    auto it = objects.find((uintptr_t)handle);
    if (it != objects.end()) return &it->second;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

BOOL GetFileInformationByHandle(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION information) {
    HeldObject* o = LookupObject(handle);
    struct stat st;
    if (!o || fstat(o->fd, &st) != 0) return FALSE;
    memset(information, 0, sizeof *information);
    information->dwFileAttributes = FoundAttributes(o->hostPath, st);
    information->ftCreationTime = FromTimespec(st.st_mtim);
    information->ftLastAccessTime = FromTimespec(st.st_atim);
    information->ftLastWriteTime = FromTimespec(st.st_mtim);
    information->dwVolumeSerialNumber = (DWORD)st.st_dev;
    uint64_t size = S_ISREG(st.st_mode) ? (uint64_t)st.st_size : 0;
    information->nFileSizeHigh = (DWORD)(size >> 32);
    information->nFileSizeLow = (DWORD)size;
    information->nNumberOfLinks = (DWORD)st.st_nlink;
    information->nFileIndexHigh = (DWORD)((uint64_t)st.st_ino >> 32);
    information->nFileIndexLow = (DWORD)st.st_ino;
    return TRUE;
}

// SetFileInformationByHandle (Vista on), for the two classes the stub uses:
// FileBasicInfo's attributes and FileDispositionInfo.
BOOL NativeSetFileInformationByHandle(HANDLE handle, DWORD kind, LPVOID buffer, DWORD size) {
    HeldObject* o = LookupObject(handle);
    if (!o) return FALSE;
    struct stat st;
    if (fstat(o->fd, &st) != 0 || !SameObject(o->fd, o->hostPath)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (kind == 0 && size >= 36) {
        DWORD attributes;
        memcpy(&attributes, (const char*)buffer + 32, sizeof attributes);
        // A link's own attributes have no host form.
        if (attributes && !S_ISLNK(st.st_mode)) return SetHostAttributes(o->hostPath, attributes);
        return TRUE;
    }
    if (kind == 4 && size >= 1) {
        bool remove = *(const BOOLEAN*)buffer != 0;
        if (remove && !(o->access & DELETE)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (remove && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (remove && S_ISDIR(st.st_mode) && !IsEmptyFolder(o->hostPath)) {
            SetLastError(ERROR_DIR_NOT_EMPTY);
            return FALSE;
        }
        o->deletePending = remove;
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

bool NativeCloseObject(HANDLE handle) {
    HeldObject* o = LookupObject(handle);
    if (!o) return false;
    struct stat st;
    // A folder that is not empty by then stays, as on Windows.
    if (o->deletePending && fstat(o->fd, &st) == 0 && SameObject(o->fd, o->hostPath)) {
        if (S_ISDIR(st.st_mode)) {
            rmdir(o->hostPath.c_str());
        } else {
            unlink(o->hostPath.c_str());
        }
    }
    close(o->fd);
    objects.erase((uintptr_t)handle);
    return true;
}

bool NativeMoveAside(const std::string& hostPath, const std::string& newHostPath) {
    for (const auto& o : objects) {
        const std::string& held = o.second.hostPath;
        bool inside = held == hostPath || held.compare(0, hostPath.size() + 1, hostPath + "/") == 0;
        if (inside && !(o.second.share & FILE_SHARE_DELETE)) return false;
    }
    return rename(hostPath.c_str(), newHostPath.c_str()) == 0;
}

static UINT ReadFromFile(HFILE file, LPVOID buffer, UINT count) {
    int shortCount;
    bool fault = NativeFaultHits(NATIVE_OP_READ, &shortCount);
    OpenFile* f = Lookup(file);
    if (!f) return (UINT)HFILE_ERROR;
    if (fault && shortCount < 0) {
        SetLastError(ERROR_READ_FAULT);
        return (UINT)HFILE_ERROR;
    }
    if (fault && (UINT)shortCount < count) count = (UINT)shortCount;
    UINT done = 0;
    if (f->readAhead) {
        if (!ReadAhead(f, (char*)buffer, count, &done)) {
            SetErrorFromErrno();
            return (UINT)HFILE_ERROR;
        }
        return done;
    }
    while (done < count) {
        ssize_t n = read(f->fd, (char*)buffer + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetErrorFromErrno();
            return (UINT)HFILE_ERROR;
        }
        if (n == 0) break;
        done += (UINT)n;
    }
    return done;
}

static UINT WriteToFile(HFILE file, LPCSTR buffer, UINT count) {
    int shortCount;
    bool fault = NativeFaultHits(NATIVE_OP_WRITE, &shortCount);
    OpenFile* f = Lookup(file);
    if (!f) return (UINT)HFILE_ERROR;
    if (fault && shortCount < 0) {
        SetLastError(ERROR_DISK_FULL);
        return (UINT)HFILE_ERROR;
    }
    ForgetReadAhead(f->hostPath);
    // A write of nothing cuts the file at the current position.
    if (count == 0) {
        off_t here = lseek(f->fd, 0, SEEK_CUR);
        if (here < 0 || ftruncate(f->fd, here) != 0) {
            SetErrorFromErrno();
            return (UINT)HFILE_ERROR;
        }
        return 0;
    }
    if (fault && (UINT)shortCount < count) count = (UINT)shortCount;
    UINT done = 0;
    while (done < count) {
        ssize_t n = write(f->fd, buffer + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetErrorFromErrno();
            return (UINT)HFILE_ERROR;
        }
        done += (UINT)n;
    }
    return done;
}

static LONG SeekFile(HFILE file, LONG offset, int origin) {
    bool fault = NativeFaultHits(NATIVE_OP_SEEK);
    OpenFile* f = Lookup(file);
    if (!f) return HFILE_ERROR;
    if (fault) {
        SetLastError(ERROR_SEEK);
        return HFILE_ERROR;
    }
    int whence = origin == FILE_BEGIN ? SEEK_SET : origin == FILE_CURRENT ? SEEK_CUR : origin == FILE_END ? SEEK_END : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return HFILE_ERROR;
    }
    off_t result;
    if (f->readAhead) {
        // The position is ours; only the end needs the host.
        off_t base = f->position;
        if (whence == SEEK_SET) base = 0;
        if (whence == SEEK_END) {
            struct stat st;
            if (fstat(f->fd, &st) != 0) {
                SetErrorFromErrno();
                return HFILE_ERROR;
            }
            base = st.st_size;
        }
        if (base + (off_t)offset < 0) {
            SetLastError(ERROR_NEGATIVE_SEEK);
            return HFILE_ERROR;
        }
        f->position = base + offset;
        return (LONG)f->position;
    }
    if (whence == SEEK_CUR && offset >= 0) {
        // Forward from here cannot go below zero: one call, as the walker
        // skips an extra field or a descriptor after every header.
        result = lseek(f->fd, offset, SEEK_CUR);
    } else {
        off_t base = whence == SEEK_SET ? 0 : lseek(f->fd, 0, whence);
        if (base < 0 || base + (off_t)offset < 0) {
            SetLastError(ERROR_NEGATIVE_SEEK);
            return HFILE_ERROR;
        }
        result = lseek(f->fd, base + offset, SEEK_SET);
    }
    if (result < 0) {
        SetErrorFromErrno();
        return HFILE_ERROR;
    }
    return (LONG)result;
}

UINT _lread(HFILE file, LPVOID buffer, UINT count) {
    UINT result = ReadFromFile(file, buffer, count);
    if (NativeRecording()) NativeNoteCall("read " + std::to_string(count) + " " + std::to_string((int)result));
    return result;
}

UINT _lwrite(HFILE file, LPCSTR buffer, UINT count) {
    UINT result = WriteToFile(file, buffer, count);
    if (NativeRecording()) NativeNoteCall("write " + std::to_string(count) + " " + std::to_string((int)result));
    return result;
}

LONG _llseek(HFILE file, LONG offset, int origin) {
    LONG result = SeekFile(file, offset, origin);
    if (NativeRecording())
        NativeNoteCall("seek " + std::to_string(offset) + " " + std::to_string(origin) + " " + std::to_string(result));
    return result;
}

HFILE _lclose(HFILE file) {
    bool fault = NativeFaultHits(NATIVE_OP_CLOSE);
    OpenFile* f = Lookup(file);
    if (!f) return HFILE_ERROR;
    close(f->fd);
    files.erase(file);
    if (fault) {
        SetLastError(ERROR_WRITE_FAULT);
        return HFILE_ERROR;
    }
    return 0;
}

struct FoundName {
    std::string name;
    struct stat st;  // of the entry itself: a link's own
    DWORD attributes;
};

// The host names a search finds, with their details; 0, or the error code.
static DWORD FindMatches(const std::string& folder, const std::string& name, std::vector<FoundName>* found) {
    struct stat st;
    bool exactName = !name.empty() && name.find_first_of("*?") == std::string::npos;
    // A name found proves its folder; only a miss needs the folder looked at,
    // to tell a missing file from a missing path.
    std::string exact = folder + "/" + name;
    if (exactName && lstat(exact.c_str(), &st) == 0) {
        found->push_back({name, st, FoundAttributes(exact, st)});
    } else if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return ERROR_PATH_NOT_FOUND;
    } else if (name.empty()) {
        return ERROR_FILE_NOT_FOUND;
    } else if (exactName) {
        // not there
    } else if (DIR* dir = opendir(folder.c_str())) {
        while (struct dirent* e = readdir(dir)) {
            if (!Matches(name.c_str(), e->d_name)) continue;
            std::string host = folder + "/" + e->d_name;
            if (lstat(host.c_str(), &st) != 0) continue;
            found->push_back({e->d_name, st, FoundAttributes(host, st)});
        }
        closedir(dir);
    }
    return found->empty() ? ERROR_FILE_NOT_FOUND : 0;
}

// Registers a search whose first match the caller has handed out.
static HANDLE RegisterFind(const std::vector<FoundName>& found) {
    FindState state{{}, {}, 1};
    for (const auto& match : found) {
        WIN32_FIND_DATAA d;
        FillFindData(NativeHostToAnsi(match.name), match.st, match.attributes, &d);
        state.matches.push_back(d);
        state.hostNames.push_back(match.name);
    }
    uintptr_t handle = nextFind;
    nextFind += 4;
    finds[handle] = state;
    return (HANDLE)handle;
}

// Both forms of FindFirstFile after the caller's form of the pattern has been
// split into a host folder and name: the injected fault comes first, as it
// did before any path was looked at.
template <typename SplitPattern>
static HANDLE FindFirstOnHost(SplitPattern split, std::string* firstName) {
    if (NativeFaultHits(NATIVE_OP_FIND)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::string folder, name;
    if (!split(&folder, &name)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::vector<FoundName> found;
    if (DWORD error = FindMatches(folder, name, &found)) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    *firstName = found[0].name;
    return RegisterFind(found);
}

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
    std::string firstName;
    HANDLE handle = FindFirstOnHost(
        [&](std::string* folder, std::string* name) { return NativeHostFolderAndName(pattern, folder, name); },
        &firstName);
    if (handle != INVALID_HANDLE_VALUE) *data = finds[(uintptr_t)handle].matches[0];
    return handle;
}

static void WideFindData(const WIN32_FIND_DATAA& found, const std::string& hostName, LPWIN32_FIND_DATAW data) {
    memset(data, 0, sizeof *data);
    data->dwFileAttributes = found.dwFileAttributes;
    data->ftCreationTime = found.ftCreationTime;
    data->ftLastAccessTime = found.ftLastAccessTime;
    data->ftLastWriteTime = found.ftLastWriteTime;
    data->nFileSizeHigh = found.nFileSizeHigh;
    data->nFileSizeLow = found.nFileSizeLow;
    std::u16string wide = NativeHostToWide(hostName);
    for (size_t i = 0; i < wide.size() && i < MAX_PATH - 1; ++i) data->cFileName[i] = wide[i];
}

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    if (!NativeHasWideCalls()) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return INVALID_HANDLE_VALUE;
    }
    std::string firstName;
    HANDLE handle = FindFirstOnHost(
        [&](std::string* folder, std::string* name) { return NativeHostFolderAndNameW(pattern, folder, name); },
        &firstName);
    if (handle == INVALID_HANDLE_VALUE) return handle;
    WideFindData(finds[(uintptr_t)handle].matches[0], firstName, data);
    return handle;
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) {
    if (!NativeHasWideCalls()) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return FALSE;
    }
    auto it = finds.find((uintptr_t)find);
    if (it == finds.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    FindState& state = it->second;
    if (state.next >= state.matches.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    WideFindData(state.matches[state.next], state.hostNames[state.next], data);
    ++state.next;
    return TRUE;
}

BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data) {
    auto it = finds.find((uintptr_t)find);
    if (it == finds.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (it->second.next >= it->second.matches.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *data = it->second.matches[it->second.next++];
    return TRUE;
}

BOOL FindClose(HANDLE find) {
    if (!finds.erase((uintptr_t)find)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL CreateDirectoryA(LPCSTR path, void*) {
    if (NativeFaultHits(NATIVE_OP_MKDIR)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::string host;
    if (!ResolveOrFail(path, &host)) return FALSE;
    if (mkdir(host.c_str(), 0777) != 0) {
        if (errno == ENOENT) SetLastError(ERROR_PATH_NOT_FOUND);
        else SetErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

// The access list a folder was made with, in the security descriptor
// language: "D:P(A;OICI;FA;;;S-1-5-...)" for a protected list allowing one
// user every right, inherited by files and folders.
static std::map<std::string, std::string> folderSecurity;

static std::string SidText(const unsigned char* sid) {
    uint64_t authority = 0;
    for (int i = 2; i < 8; ++i) authority = authority << 8 | sid[i];
    std::string text = "S-" + std::to_string(sid[0]) + "-" + std::to_string(authority);
    for (int i = 0; i < sid[1]; ++i) {
        uint32_t sub;
        memcpy(&sub, sid + 8 + 4 * i, 4);
        text += "-" + std::to_string(sub);
    }
    return text;
}

static std::string DescribeSecurity(const SECURITY_ATTRIBUTES* security) {
    const SECURITY_DESCRIPTOR* descriptor = (const SECURITY_DESCRIPTOR*)security->lpSecurityDescriptor;
    if (!descriptor || !(descriptor->Control & SE_DACL_PRESENT) || !descriptor->Dacl) return "";
    const unsigned char* acl = (const unsigned char*)descriptor->Dacl;
    std::string text = (descriptor->Control & SE_DACL_PROTECTED) ? "D:P" : "D:";
    const unsigned char* ace = acl + 8;
    for (int i = 0; i < (acl[4] | acl[5] << 8); ++i) {
        uint32_t mask;
        memcpy(&mask, ace + 4, 4);
        char flags[8] = "";
        if (ace[1] & 1) strcat(flags, "OI");
        if (ace[1] & 2) strcat(flags, "CI");
        char rights[16];
        snprintf(rights, sizeof rights, mask == 0x1F01FF ? "FA" : "0x%x", mask);
        text += std::string("(") + (ace[0] == 0 ? "A" : "D") + ";" + flags + ";" + rights + ";;;" + SidText(ace + 8) + ")";
        ace += ace[2] | ace[3] << 8;
    }
    return text;
}

std::string NativeFolderSecurity(const std::string& hostPath) {
    auto it = folderSecurity.find(hostPath);
    return it == folderSecurity.end() ? "" : it->second;
}

BOOL CreateDirectoryW(LPCWSTR path, void* security) {
    if (!NativeHasWideCalls()) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return FALSE;
    }
    if (NativeFaultHits(NATIVE_OP_MKDIR)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::string host;
    if (!NativeHostPathW(path, &host)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // A protected list that allows only the user: no one else on the host.
    std::string described = security ? DescribeSecurity((const SECURITY_ATTRIBUTES*)security) : "";
    std::string only = "D:P(A;OICI;FA;;;" + NativeUserSid() + ")";
    if (mkdir(host.c_str(), described == only ? 0700 : 0777) != 0) {
        if (errno == ENOENT) SetLastError(ERROR_PATH_NOT_FOUND);
        else SetErrorFromErrno();
        return FALSE;
    }
    if (security) folderSecurity[host] = described;
    return TRUE;
}

// RemoveDirectory takes away an empty folder, or a link to a folder (a
// directory symbolic link or a junction) without touching its target.
static BOOL RemoveHostFolder(const std::string& host) {
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) {
        SetErrorFromErrno();
        return FALSE;
    }
    if (S_ISLNK(st.st_mode)) {
        if (!LinksToFolder(host)) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
        if (unlink(host.c_str()) != 0) {
            SetErrorFromErrno();
            return FALSE;
        }
        return TRUE;
    }
    if (!S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    if (rmdir(host.c_str()) != 0) {
        SetErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

// DeleteFile takes away a file or a link to one. A folder, a link to a
// folder and a read-only file stay (access denied), and so does a file that
// is open (here: through this layer), as Windows keeps a file in use.
static BOOL DeleteHostFile(const std::string& host) {
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) {
        SetErrorFromErrno();
        return FALSE;
    }
    bool link = S_ISLNK(st.st_mode);
    if (S_ISDIR(st.st_mode) || (link && LinksToFolder(host)) || (!link && !(st.st_mode & S_IWUSR))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!link) {
        for (const auto& f : files) {
            if (f.second.hostPath == host) {
                SetLastError(ERROR_SHARING_VIOLATION);
                return FALSE;
            }
        }
    }
    if (unlink(host.c_str()) != 0) {
        SetErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

// Only the read-only attribute has a host form (the owner's write bit).
static BOOL SetHostAttributes(const std::string& host, DWORD attributes) {
    struct stat st;
    if (stat(host.c_str(), &st) != 0) {
        SetErrorFromErrno();
        return FALSE;
    }
    mode_t mode = st.st_mode & 07777;
    mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~(mode_t)0222) : (mode | S_IWUSR);
    if (chmod(host.c_str(), mode) != 0) {
        SetErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

static bool ResolveWideOrFail(LPCWSTR path, std::string* host) {
    if (!NativeHasWideCalls()) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return false;
    }
    if (NativeHostPathW(path, host)) return true;
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
}

BOOL RemoveDirectoryA(LPCSTR path) {
    std::string host;
    return ResolveOrFail(path, &host) && RemoveHostFolder(host);
}

BOOL RemoveDirectoryW(LPCWSTR path) {
    std::string host;
    return ResolveWideOrFail(path, &host) && RemoveHostFolder(host);
}

BOOL DeleteFileA(LPCSTR path) {
    std::string host;
    return ResolveOrFail(path, &host) && DeleteHostFile(host);
}

BOOL DeleteFileW(LPCWSTR path) {
    std::string host;
    return ResolveWideOrFail(path, &host) && DeleteHostFile(host);
}

// A rename within the drive, as MoveFileEx makes it: never into a folder or
// over a read-only file, never of a file in use, and over a file of the new
// name only when asked to replace it (which the host's rename always does).
static bool IsOpenHere(const std::string& host) {
    for (const auto& f : files)
        if (f.second.hostPath == host) return true;
    return false;
}

static BOOL MoveHostFile(const std::string& from, const std::string& to, DWORD flags) {
    if (NativeFaultHits(NATIVE_OP_MOVE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    struct stat source, target;
    if (lstat(from.c_str(), &source) != 0) {
        SetErrorFromErrno();
        return FALSE;
    }
    if (IsOpenHere(from) || IsOpenHere(to)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (lstat(to.c_str(), &target) == 0 && from != to) {
        if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        bool link = S_ISLNK(target.st_mode);
        if (S_ISDIR(target.st_mode) || (link && LinksToFolder(to)) || (!link && !(target.st_mode & S_IWUSR))) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    if (rename(from.c_str(), to.c_str()) != 0) {
        if (errno == EXDEV) {
            SetLastError(ERROR_NOT_SAME_DEVICE);
        } else {
            SetErrorFromErrno();
        }
        return FALSE;
    }
    return TRUE;
}

static BOOL MoveAnsi(LPCSTR from, LPCSTR to, DWORD flags) {
    std::string hostFrom, hostTo;
    return ResolveOrFail(from, &hostFrom) && ResolveOrFail(to, &hostTo) && MoveHostFile(hostFrom, hostTo, flags);
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    if (!NativeHasWideCalls()) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return FALSE;
    }
    return MoveAnsi(from, to, flags);
}

BOOL MoveFileA(LPCSTR from, LPCSTR to) { return MoveAnsi(from, to, 0); }

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
    std::string hostFrom, hostTo;
    return ResolveWideOrFail(from, &hostFrom) && ResolveWideOrFail(to, &hostTo) &&
           MoveHostFile(hostFrom, hostTo, flags);
}

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) {
    std::string host;
    return ResolveOrFail(path, &host) && SetHostAttributes(host, attributes);
}

BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes) {
    std::string host;
    return ResolveWideOrFail(path, &host) && SetHostAttributes(host, attributes);
}

DWORD GetFullPathNameA(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* filePart) {
    std::string full = NativeFullWindowsPath(path);
    if (full.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    DWORD length = (DWORD)full.size();
    if (size <= length) return length + 1;
    memcpy(buffer, full.c_str(), length + 1);
    if (filePart) {
        size_t slash = full.find_last_of('\\');
        *filePart = slash == std::string::npos || slash + 1 == full.size() ? nullptr : buffer + slash + 1;
    }
    return length;
}

DWORD GetFileAttributesA(LPCSTR path) {
    std::string host;
    if (!ResolveOrFail(path, &host)) return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) {
        SetErrorFromErrno();
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(st);
}

BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access, const FILETIME* write) {
    bool fault = NativeFaultHits(NATIVE_OP_SETTIME);
    OpenFile* f = Lookup((HFILE)(intptr_t)file);
    if (!f) return FALSE;
    if (fault) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    struct timespec ts[2];
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_nsec = UTIME_OMIT;
    if (access) ts[0] = ToTimespec(*access);
    if (write) ts[1] = ToTimespec(*write);
    if (futimens(f->fd, ts) != 0) {
        SetErrorFromErrno();
        return FALSE;
    }
    Times& t = fileTimes[f->hostPath];
    if (creation) t.creation = *creation, t.hasCreation = true;
    if (access) t.access = *access, t.hasAccess = true;
    if (write) t.write = *write, t.hasWrite = true;
    return TRUE;
}

bool NativeFileTimes(const std::string& hostPath, FILETIME* creation, FILETIME* access, FILETIME* write) {
    auto it = fileTimes.find(hostPath);
    if (it == fileTimes.end()) return false;
    if (creation) *creation = it->second.creation;
    if (access) *access = it->second.access;
    if (write) *write = it->second.write;
    return true;
}

int NativeOpenFileCount() { return (int)(files.size() + finds.size() + objects.size()); }

void NativeSetTimeZoneBias(LONG minutes) { timeZoneBias = minutes; }

static bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

static int DaysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1601-01-01 to the given date.
static int64_t DaysSince1601(int year, int month, int day) {
    int64_t y = year - 1601;
    int64_t days = y * 365 + y / 4 - y / 100 + y / 400;
    for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
    return days + day - 1;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* t, LPFILETIME result) {
    if (t->wYear < 1601 || t->wYear > 30827 || t->wMonth < 1 || t->wMonth > 12 || t->wDay < 1 ||
        t->wDay > DaysInMonth(t->wYear, t->wMonth) || t->wHour > 23 || t->wMinute > 59 ||
        t->wSecond > 59 || t->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t seconds = DaysSince1601(t->wYear, t->wMonth, t->wDay) * 86400 + t->wHour * 3600 + t->wMinute * 60 + t->wSecond;
    *result = FromInteger((uint64_t)seconds * 10000000ULL + (uint64_t)t->wMilliseconds * 10000ULL);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* time, LPSYSTEMTIME result) {
    uint64_t v = ToInteger(*time);
    if (v >> 63) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t days = (int64_t)(v / 864000000000ULL);
    uint64_t rest = v % 864000000000ULL;
    SYSTEMTIME t{};
    t.wDayOfWeek = (WORD)((days + 1) % 7);  // 1601-01-01 was a Monday
    int year = 1601;
    while (days >= (IsLeapYear(year) ? 366 : 365)) days -= IsLeapYear(year++) ? 366 : 365;
    int month = 1;
    while (days >= DaysInMonth(year, month)) days -= DaysInMonth(year, month++);
    t.wYear = (WORD)year;
    t.wMonth = (WORD)month;
    t.wDay = (WORD)(days + 1);
    t.wHour = (WORD)(rest / 36000000000ULL);
    t.wMinute = (WORD)(rest / 600000000ULL % 60);
    t.wSecond = (WORD)(rest / 10000000ULL % 60);
    t.wMilliseconds = (WORD)(rest / 10000ULL % 1000);
    *result = t;
    return TRUE;
}

// DOS fields are checked like any calendar time: a day 0 or a month 13 fails.
BOOL DosDateTimeToFileTime(WORD dosDate, WORD dosTime, LPFILETIME result) {
    SYSTEMTIME t{};
    t.wYear = (WORD)((dosDate >> 9) + 1980);
    t.wMonth = (WORD)((dosDate >> 5) & 0x0F);
    t.wDay = (WORD)(dosDate & 0x1F);
    t.wHour = (WORD)(dosTime >> 11);
    t.wMinute = (WORD)((dosTime >> 5) & 0x3F);
    t.wSecond = (WORD)((dosTime & 0x1F) * 2);
    return SystemTimeToFileTime(&t, result);
}

BOOL FileTimeToDosDateTime(const FILETIME* time, LPWORD dosDate, LPWORD dosTime) {
    SYSTEMTIME t;
    if (!FileTimeToSystemTime(time, &t) || t.wYear < 1980 || t.wYear > 2107) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *dosDate = (WORD)(((t.wYear - 1980) << 9) | (t.wMonth << 5) | t.wDay);
    *dosTime = (WORD)((t.wHour << 11) | (t.wMinute << 5) | (t.wSecond / 2));
    return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME utc) {
    *utc = FromInteger(ToInteger(*local) + (uint64_t)((int64_t)timeZoneBias * 600000000LL));
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local) {
    *local = FromInteger(ToInteger(*utc) - (uint64_t)((int64_t)timeZoneBias * 600000000LL));
    return TRUE;
}

void NativeSetReadAhead(bool on) { readAheadWanted = on; }

void NativeResetFiles() {
    readAheadWanted = false;
    for (auto& f : files) close(f.second.fd);
    files.clear();
    nextFile = 0x40;
    finds.clear();
    for (auto& o : objects) close(o.second.fd);
    objects.clear();
    nextObject = 0x5000;
    fileTimes.clear();
    folderSecurity.clear();
    timeZoneBias = 0;
    NativeResetPaths();
}
