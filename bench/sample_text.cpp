// Lines of real text for the benchmark's text inputs.
#include "sample_text.h"

#include <stdio.h>

// Files that cannot be opened are skipped, so a machine without the licence texts still yields the
// tree's own lines.
std::vector<std::string> SampleTextLines(const std::string& sourceDir) {
    std::string all;
    for (std::string path : {sourceDir + "/src/engine/decoders/inflate.cpp", sourceDir + "/src/engine/unzip_state.h",
                             sourceDir + "/DEVELOPERS.md", std::string("/usr/share/common-licenses/GPL-3"),
                             std::string("/usr/share/common-licenses/Apache-2.0")}) {
        FILE* f = fopen(path.c_str(), "rb");
        if (!f) continue;
        char chunk[65536];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) all.append(chunk, n);
        fclose(f);
    }
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find('\n', at);
        // A last line without a newline ends at the final character; for "ab" end becomes 1, the
        // line is "ab" and at becomes 2, ending the loop.
        if (end == std::string::npos) end = all.size() - 1;
        lines.push_back(all.substr(at, end + 1 - at));
        at = end + 1;
    }
    // With no file read, this one line keeps callers' rng() % lines.size() from dividing by zero.
    if (lines.empty()) lines.push_back("no text here\n");
    return lines;
}
