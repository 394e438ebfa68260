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
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        Fail(std::string("cannot read ") + role + " '" + path + "'");
    return content;
}

void WriteFileAtomically(const std::string& path, const Bytes& content)
{
    std::string temporary = path + ".sfxbuild-tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        Fail("cannot create '" + temporary + "': " + std::strerror(errno));
    bool ok = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    ok = std::fclose(file) == 0 && ok;
    if (ok && ReplaceFile(temporary, path))
        return;
    std::remove(temporary.c_str());
    Fail("cannot write '" + path + "'");
}

void MakeFolder(const std::string& path)
{
    if (!CreateFolder(path))
        Fail("cannot create folder '" + path + "': " + std::strerror(errno));
}
