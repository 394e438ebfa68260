// The whole-extraction comparison of the benchmark.
#pragma once
#include <string>

// Makes a mixed archive, then times the stub natively against unzip, 7z and
// bsdtar on it, taking turns for `rounds` rounds, and prints the figures.
void BenchWholeExtraction(const std::string& sourceDir, int rounds);
