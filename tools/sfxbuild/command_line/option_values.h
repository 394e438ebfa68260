// The checks and conversions of option values: numbers, times and the entry
// prefix, as CLI11 validators that rewrite a value into its plain form.
#pragma once
#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>

// Decimal, 0x hexadecimal or 0 octal, from 0 to limit; rewritten in decimal.
CLI::Validator NumberUpTo(uint64_t limit);
// A number of bytes, plain or with K, M, G or T (powers of 1024), at least
// 1; rewritten in bytes.
CLI::Validator ByteSize();
// Seconds since 1970 or YYYY-MM-DD[THH:MM[:SS]] in UTC; rewritten in seconds.
CLI::Validator TimeValue();
// One of the words, as written.
CLI::Validator OneOf(const std::vector<std::string>& words);
// A folder below the top, without leading slashes and ending in one.
CLI::Validator FolderPrefix();

std::optional<int64_t> ReadTime(const std::string& text);
