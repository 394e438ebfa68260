// How the builder gives up and how it tells the user about things it fixed:
// a failure carries one line of explanation up to main, which removes nothing
// because nothing has been written yet.
#pragma once
#include <stdexcept>
#include <string>

// The builder's exit codes, for scripts.
enum BuildExit {
    EXIT_BUILT = 0,     // written (--describe: every check passed)
    EXIT_REFUSED = 1,   // the inputs were refused, nothing written (--describe: a check failed)
    EXIT_USAGE = 2,     // the command line is wrong
    EXIT_IO = 3,        // reading or writing failed on the way
};

struct BuildFailure : std::runtime_error {
    BuildExit exitCode;
    BuildFailure(const std::string& message, BuildExit code = EXIT_REFUSED)
        : std::runtime_error(message), exitCode(code)
    {
    }
};

// The inputs cannot make an image.
[[noreturn]] void Fail(const std::string& message);
// The options or names given do not make a command.
[[noreturn]] void FailUsage(const std::string& message);
// A read or a write failed while the image was being made.
[[noreturn]] void FailIo(const std::string& message);
// Windows does not start an executable of 4 GiB or more: the largest image,
// and the reason given when one would be larger.
const unsigned long long LARGEST_IMAGE = 0xFFFFFFFFull;
[[noreturn]] void FailImageTooLarge();
// Notes are left out with --quiet; warnings never are.
void Notice(const std::string& message);
void SetNoticesShown(bool shown);
void Warn(const std::string& message);
std::string Hex(unsigned long value);
