/*
 * Each Fail function throws a BuildFailure carrying its message and an exit code: refused (1) by
 * default, usage (2) or I/O (3). Notice and Warn print to standard error with the sfxbuild prefix.
 * Only notices obey the switch set by SetNoticesShown, which starts on.
 */
#include "common/build_failure.h"

#include <cstdio>

void Fail(const std::string& message)
{
    throw BuildFailure(message);
}

void FailUsage(const std::string& message)
{
    throw BuildFailure(message, EXIT_USAGE);
}

void FailIo(const std::string& message)
{
    throw BuildFailure(message, EXIT_IO);
}

void FailImageTooLarge()
{
    Fail("the image would be 4 GiB or larger, and Windows does not start an executable of that size");
}

namespace {

bool noticesShown = true;

}  // namespace

void SetNoticesShown(bool shown)
{
    noticesShown = shown;
}

void Notice(const std::string& message)
{
    if (!noticesShown)
        return;
    std::fprintf(stderr, "sfxbuild: note: %s\n", message.c_str());
}

void Warn(const std::string& message)
{
    std::fprintf(stderr, "sfxbuild: warning: %s\n", message.c_str());
}

std::string Hex(unsigned long value)
{
    // The 24 bytes hold "0x", the 16 hex digits of a 64-bit unsigned long and the NUL, so 255
    // prints as "0xFF".
    char text[24];
    std::snprintf(text, sizeof text, "0x%lX", value);
    return text;
}
