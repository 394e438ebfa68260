/*
 * Prints the end-of-build summary from a BuildSummary, either as readable lines on standard output
 * or, when json is set, as one indented JSON document. In the lines, the entry count, input size
 * and archive size appear only when all three are known. In JSON, each unknown value is null.
 */
#include "common/build_summary.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace {

std::string Size(uint64_t bytes)
{
    char text[48];
    // Sizes of 1 MiB and above are shown in MiB with two decimals, so 1572864 becomes "1.50 MiB".
    // Smaller sizes are shown in exact bytes.
    if (bytes >= (1ull << 20))
        std::snprintf(text, sizeof text, "%.2f MiB", bytes / double(1ull << 20));
    else
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    return text;
}

void PrintJson(const BuildSummary& s)
{
    // ordered_json keeps keys in insertion order, so files, stub, entries, inputBytes,
    // archiveBytes and seconds appear in that order.
    nlohmann::ordered_json doc;
    doc["files"] = nlohmann::ordered_json::array();
    for (const auto& [path, bytes] : s.files)
        doc["files"].push_back({{"path", path}, {"bytes", bytes}});
    doc["stub"] = {{"path", s.stubPath}, {"bytes", s.stubBytes}};
    auto optional = [](const std::optional<uint64_t>& v) { return v ? nlohmann::ordered_json(*v) : nullptr; };
    doc["entries"] = optional(s.entries);
    doc["inputBytes"] = optional(s.inputBytes);
    doc["archiveBytes"] = optional(s.archiveBytes);
    // Truncates the seconds to whole milliseconds, so 1.23456 becomes 1.234.
    doc["seconds"] = static_cast<double>(static_cast<long long>(s.seconds * 1000)) / 1000;
    std::printf("%s\n", doc.dump(2).c_str());
}

}  // namespace

void PrintSummary(const BuildSummary& s, bool json)
{
    if (json)
        return PrintJson(s);
    for (const auto& [path, bytes] : s.files)
        std::printf("wrote %s (%llu bytes)\n", path.c_str(), static_cast<unsigned long long>(bytes));
    if (s.entries && s.inputBytes && s.archiveBytes) {
        std::string ratio;
        // An empty input gets no ratio, since the division would be by zero. An archive of 500
        // bytes from 2000 input bytes gives " (25.0 % of the input)".
        if (*s.inputBytes > 0) {
            char text[32];
            std::snprintf(text, sizeof text, " (%.1f %% of the input)", 100.0 * *s.archiveBytes / *s.inputBytes);
            ratio = text;
        }
        std::printf("  %llu entries, %s in, archive %s%s\n", static_cast<unsigned long long>(*s.entries),
                    Size(*s.inputBytes).c_str(), Size(*s.archiveBytes).c_str(), ratio.c_str());
    }
    std::printf("  stub %s (%s), %.1f s\n", s.stubPath.c_str(), Size(s.stubBytes).c_str(), s.seconds);
}
