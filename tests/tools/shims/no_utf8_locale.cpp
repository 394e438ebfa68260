// Preloaded into the builder to stand for a machine that has no UTF-8 locale:
// setlocale knows only "C", as where no locale data is installed.
#include <cstring>

extern "C" char* setlocale(int, const char* name)
{
    static char plain[] = "C";
    if (!name || !std::strcmp(name, "C") || !std::strcmp(name, "POSIX"))
        return plain;
    return nullptr;
}
