#include "common/build_failure.h"

#include <cstdio>

void Fail(const std::string& message)
{
    throw BuildFailure(message);
}

void Notice(const std::string& message)
{
    std::fprintf(stderr, "sfxbuild: note: %s\n", message.c_str());
}

void Warn(const std::string& message)
{
    std::fprintf(stderr, "sfxbuild: warning: %s\n", message.c_str());
}

std::string Hex(unsigned long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%lX", value);
    return text;
}
