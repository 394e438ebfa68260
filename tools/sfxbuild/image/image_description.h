// sfxbuild --describe: what an image holds, checked the way the stub checks
// itself at launch, for an author who wants to look at a file before
// shipping it.
#pragma once
#include <optional>
#include <string>

struct DescribeOptions {
    bool json = false;                      // one JSON document instead of lines
    std::optional<std::string> password;    // checks encrypted entries too
};

// Prints the report to stdout, with every entry listed and its data checked;
// returns the exit code (0: every check passed, 1: a check failed). Fail when
// the file is no self-extractor at all.
int DescribeImage(const std::string& path, const DescribeOptions& options);
