// How the builder gives up and how it tells the user about things it fixed:
// a failure carries one line of explanation up to main, which removes nothing
// because nothing has been written yet.
#pragma once
#include <stdexcept>
#include <string>

struct BuildFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& message);
void Notice(const std::string& message);
void Warn(const std::string& message);
std::string Hex(unsigned long value);
