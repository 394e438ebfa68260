/*
 * Finds the stub the builder uses when none is named, looking relative to the folder of the
 * running executable, which it learns from /proc/self/exe. The first candidate that is a regular
 * file is returned with its path resolved. If no candidate is, the installed location is returned
 * unresolved.
 */
#include "command_line/stub_location.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

const char STUB_INSTALL_SUBFOLDER[] = "share/morvek-sfx";

namespace {

std::string OwnFolder()
{
    char path[PATH_MAX];
    // One byte is kept free because readlink adds no terminating NUL; the returned length bounds
    // the string instead. If readlink fails or returns nothing, "." is used.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    std::string own(path, static_cast<size_t>(length));
    size_t slash = own.rfind('/');
    // For "/usr/local/bin/sfxbuild" this gives "/usr/local/bin", so the first candidate becomes
    // "/usr/local/bin/../share/morvek-sfx/sfxstub.exe".
    return slash == std::string::npos ? "." : own.substr(0, slash);
}

bool IsFile(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string DefaultStubPath()
{
    std::string own = OwnFolder();
    const std::string candidates[] = {
        own + "/../" + STUB_INSTALL_SUBFOLDER + "/sfxstub.exe",
        own + "/../win32/sfxstub.exe",
    };
    for (const std::string& path : candidates)
        if (IsFile(path)) {
            char resolved[PATH_MAX];
            // realpath removes the "..", giving "/usr/local/share/morvek-sfx/sfxstub.exe". If
            // realpath fails, the unresolved path is returned instead.
            return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
        }
    return candidates[0];
}
