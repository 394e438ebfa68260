// Lines of real text that the benchmark shuffles into text of any size.
#pragma once
#include <string>
#include <vector>

// Every line (with its line end) of a few source files of the tree under
// sourceDir and of the licence texts this machine has; never empty.
std::vector<std::string> SampleTextLines(const std::string& sourceDir);
