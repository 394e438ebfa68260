/*
 * Checks and normalizes the text of number, size, time, choice and folder options for CLI11. Each
 * validator returns an empty string to accept and a message to refuse. The transforms rewrite the
 * argument in place, into decimal digits or a slash-terminated prefix, so that CLI11's later
 * conversion reads a plain value. ReadNumber underlies the number and size checks, and ReadTime
 * serves both --mtime and SOURCE_DATE_EPOCH.
 */
#include "command_line/option_values.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// With base 0, strtoull accepts decimal, 0x hexadecimal and leading-zero octal: "0x20" gives 32
// and "010" gives 8. A leading minus is refused, and so are empty text and trailing characters.
std::optional<uint64_t> ReadNumber(const std::string& text, uint64_t limit)
{
    // errno is cleared first because strtoull reports an out-of-range value only through ERANGE.
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || text[0] == '-' || value > limit)
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<int64_t> ReadTime(const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    // A whole decimal integer, negative included, counts as seconds, so "2024" means 2024 seconds,
    // not a year. For "1970-01-02", strtoll stops at the dash, so the text goes on to the date
    // parse.
    long long seconds = std::strtoll(text.c_str(), &end, 10);
    if (errno == 0 && end != text.c_str() && *end == '\0')
        return seconds;
    // YYYY-MM-DD, then optionally THH:MM, then optionally :SS, up to the end.
    const char* s = text.c_str();
    int v[6] = {0, 0, 0, 0, 0, 0}, used = 0, more = 0;
    bool valid = std::sscanf(s, "%4d-%2d-%2d%n", &v[0], &v[1], &v[2], &used) == 3;
    if (valid && s[used] == 'T')
        valid = std::sscanf(s + used, "T%2d:%2d%n", &v[3], &v[4], &more) == 2 && (used += more) > 0;
    if (valid && more > 0 && s[used] == ':')
        valid = std::sscanf(s + used, ":%2d%n", &v[5], &more) == 1 && (used += more) > 0;
    if (!valid || s[used] != '\0' || v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31 || v[3] < 0 || v[3] > 23 ||
        v[4] < 0 || v[4] > 59 || v[5] < 0 || v[5] > 59)
        return std::nullopt;
    std::tm t = {};
    t.tm_year = v[0] - 1900;
    t.tm_mon = v[1] - 1;
    t.tm_mday = v[2];
    t.tm_hour = v[3];
    t.tm_min = v[4];
    t.tm_sec = v[5];
    // timegm reads the fields as UTC, so 1970-01-02T00:00 gives 86400 whatever the local time
    // zone.
    return timegm(&t);
}

CLI::Validator ByteSize()
{
    return CLI::Validator(
        [](std::string& text) {
            std::string digits = text;
            int shift = 0;
            if (!digits.empty()) {
                const std::string units = "KMGT";
                // A final K, M, G or T, in either case, selects a shift of 10, 20, 30 or 40 bits.
                size_t unit = units.find(static_cast<char>(std::toupper(static_cast<unsigned char>(digits.back()))));
                if (unit != std::string::npos) {
                    shift = 10 * static_cast<int>(unit + 1);
                    digits.pop_back();
                }
            }
            // Lowering the limit by the shift keeps the shifted value within 64 bits. The digit
            // check refuses forms such as 0x10K that ReadNumber alone accepts. For example, "8G"
            // becomes "8589934592".
            std::optional<uint64_t> value = ReadNumber(digits, UINT64_MAX >> shift);
            if (!value || *value == 0 || digits.find_first_not_of("0123456789") != std::string::npos)
                return "needs a size in bytes, or with K, M, G or T, not '" + text + "'";
            text = std::to_string(*value << shift);
            return std::string();
        },
        "");
}

CLI::Validator NumberUpTo(uint64_t limit)
{
    return CLI::Validator(
        [limit](std::string& text) {
            std::optional<uint64_t> value = ReadNumber(text, limit);
            if (!value)
                return "needs a number from 0 to " + std::to_string(limit) + ", not '" + text + "'";
            // The text is rewritten in decimal so that CLI11's own conversion sees a plain number:
            // 0xFF becomes 255.
            text = std::to_string(*value);
            return std::string();
        },
        "");
}

CLI::Validator TimeValue()
{
    return CLI::Validator(
        [](std::string& text) {
            std::optional<int64_t> seconds = ReadTime(text);
            if (!seconds)
                return "needs seconds since 1970 or YYYY-MM-DD[THH:MM[:SS]], not '" + text + "'";
            text = std::to_string(*seconds);
            return std::string();
        },
        "");
}

CLI::Validator OneOf(const std::vector<std::string>& words)
{
    return CLI::Validator(
        [words](std::string& value) {
            std::string list;
            for (const std::string& word : words) {
                if (value == word)
                    return std::string();
                // The list grows only while no word has matched, so a refusal names every word, as
                // in: 'zip' is not one of deflate, lzma, store.
                list += (list.empty() ? "" : ", ") + word;
            }
            return "'" + value + "' is not one of " + list;
        },
        "");
}

CLI::Validator FolderPrefix()
{
    return CLI::Validator(
        [](std::string& prefix) {
            // Leading slashes are removed and one slash is added at the end: "/a/b" becomes
            // "a/b/". An empty or all-slash prefix ends up empty.
            while (!prefix.empty() && prefix[0] == '/')
                prefix.erase(0, 1);
            if (!prefix.empty() && prefix.back() != '/')
                prefix += '/';
            return std::string();
        },
        "");
}
