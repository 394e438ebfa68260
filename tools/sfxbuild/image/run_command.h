// Installer mode: the program an image starts after a complete unzip, given
// as FILE [ARGUMENTS] with the Windows command-line rules, FILE an entry of
// the archive.
#pragma once
#include <string>
#include <vector>

struct RunCommand {
    std::string file;       // as given, without its quotes
    std::string arguments;  // as given, for the program to read
};

// Splits --run's value: FILE is quoted ("C:..." style, up to the closing
// quote) or ends at the first blank; the rest, blanks skipped, is ARGUMENTS.
RunCommand ParseRunCommand(const std::string& text);

struct ArchiveName {
    std::string name;  // stored name, '/'-separated
    bool folder;
    bool utf8;         // general purpose bit 11 (or plain ASCII)
};

// The header string the stub reads: the entry's own stored name in double
// quotes, then a blank and the arguments. FILE is compared with the archive's
// names as Windows compares them (either separator, ASCII letters in any
// case); a FILE that names no file entry is refused, naming it.
std::string StoredRunCommand(const RunCommand& run, const std::vector<ArchiveName>& names);
