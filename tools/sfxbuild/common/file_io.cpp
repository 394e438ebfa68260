/*
 * Reads whole files into memory and writes a file so that it appears under its final name only
 * once complete. The bytes go to the path plus ".sfxbuild-tmp" in the same folder and are then
 * renamed over the target. Write failures go through FailOutput, which first rechecks the folder
 * with CheckOutputFolder and then adds the errno text. For permission errors it also explains why
 * the folder must be writable. A file that cannot be opened for reading refuses the build, while
 * read and write errors exit with EXIT_IO.
 */
#include "common/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>

#include "common/build_failure.h"

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#endif

// The builder is a host tool that also builds with MinGW; these two calls are
// the only places where the hosts differ.
static bool ReplaceFile(const std::string& from, const std::string& to)
{
#ifdef _WIN32
    // On Windows, rename fails when the target already exists, so the target is unlinked first.
    // Between the two calls, no file has the final name.
    _unlink(to.c_str());
#endif
    return std::rename(from.c_str(), to.c_str()) == 0;
}

static bool CreateFolder(const std::string& path)
{
#ifdef _WIN32
    int rc = _mkdir(path.c_str());
#else
    int rc = mkdir(path.c_str(), 0777);
#endif
    // An existing folder counts as success, so MakeFolder can be called for a folder that is
    // already there. mkdir also reports EEXIST when a plain file has that name.
    return rc == 0 || errno == EEXIST;
}

Bytes ReadWholeFile(const std::string& path, const char* role)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        Fail(std::string("cannot open ") + role + " '" + path + "': " + std::strerror(errno));
    Bytes content;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        content.insert(content.end(), chunk, chunk + got);
    // fread returns 0 at both end of file and on error, so ferror is what tells the two apart.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        FailIo(std::string("cannot read ") + role + " '" + path + "'");
    return content;
}

void WriteFileAtomically(const std::string& path, const Bytes& content)
{
    std::string temporary = path + ".sfxbuild-tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        FailOutput(path, errno);
    bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    // errno is saved right after fwrite because fclose may change it.
    int error = errno;
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        error = errno ? errno : error;
    if (ok && ReplaceFile(temporary, path))
        return;
    // This is also reached when the rename fails, in which case the rename's errno is taken. The
    // temporary file is removed before failing, so no partial file is left behind.
    error = errno ? errno : error;
    std::remove(temporary.c_str());
    FailOutput(path, error);
}

namespace {

std::string FolderOf(const std::string& path)
{
    // "dist/setup.exe" gives "dist", "/x" gives "/", and "out.exe" gives ".".
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void CheckOutputFolder(const std::string& path)
{
    std::string folder = FolderOf(path);
    struct stat info;
    if (stat(folder.c_str(), &info) != 0)
        FailIo("cannot write '" + path + "': there is no folder '" + folder + "'; create it first");
    if (!S_ISDIR(info.st_mode))
        FailIo("cannot write '" + path + "': '" + folder + "' is not a folder");
    // An output name that is an existing folder is refused here, before the image is built, rather
    // than at the final rename.
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        FailIo("cannot write '" + path + "': it is a folder; name the image's file, as '" + path + "/setup.exe'");
}

void FailOutput(const std::string& path, int error)
{
    // CheckOutputFolder throws when the folder is the cause, so the errno text below is used only
    // when the folder looked fine.
    CheckOutputFolder(path);
    std::string reason = std::strerror(error);
    if (error == EACCES || error == EPERM || error == EROFS)
        reason += " (the folder '" + FolderOf(path) + "' must be writable: the image is written beside its final name"
                  " and renamed when complete)";
    FailIo("cannot write '" + path + "': " + reason);
}

void MakeFolder(const std::string& path)
{
    if (!CreateFolder(path))
        FailIo("cannot create folder '" + path + "': " + std::strerror(errno));
}
