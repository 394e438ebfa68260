// The builder and the native runner as the tests run them: a command line,
// what it printed and its exit code; the entries of an image as Python's
// zipfile lists them.
#pragma once
#include <map>
#include <string>
#include <vector>

struct Command {
    int exitCode;
    std::string output;  // stdout and stderr together
};

std::string ShellQuoted(const std::string& text);
// Runs words through the shell, after the environment assignments given.
Command RunCommand(const std::vector<std::string>& words, const std::string& environment = "");
// sfxbuild --stub STUB [options] SOURCE... OUT, in UTC: the native layer
// takes local time to be UTC, and the round trips compare file times.
Command RunBuilder(const std::vector<std::string>& options, const std::vector<std::string>& sources,
                   const std::string& out, const std::string& environment = "");
std::string NativeRunner();
// Runs the image natively in automatic mode into <drive>/out; the runner's output.
Command Unpack(const std::string& image, const std::string& drive, const std::vector<std::string>& actions = {});
// The central directory as Python lists it: name -> "method flags date time".
std::map<std::string, std::string> ListEntries(const std::string& image);
