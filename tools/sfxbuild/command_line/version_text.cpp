/*
 * Builds the text that --version prints: the builder's version, the libdeflate and zlib versions
 * it was compiled against, and the stub path. The stub path is followed by its size in bytes, or
 * by "(missing)" when it is not a regular file.
 */
#include "command_line/version_text.h"

#include <libdeflate.h>
#include <sys/stat.h>
#include <zlib.h>

std::string VersionText(const std::string& stubPath)
{
    struct stat info;
    bool present = stat(stubPath.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    return std::string("sfxbuild " SFX_VERSION " (libdeflate ") + LIBDEFLATE_VERSION_STRING + ", zlib " + ZLIB_VERSION +
           ")\nstub: " + stubPath + (present ? " (" + std::to_string(info.st_size) + " bytes)" : " (missing)") +
           "\n";
}
