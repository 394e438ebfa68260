// sfxbuild --describe: what an image holds, checked the way the stub checks
// itself at launch, for an author who wants to look at a file before
// shipping it.
#pragma once
#include <string>

// Prints the report to stdout; returns the exit code (0: every check passed,
// 1: a check failed). Fail when the file is no self-extractor at all.
int DescribeImage(const std::string& path);
