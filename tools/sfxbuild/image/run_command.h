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
// The header string for a program named as given (--unchecked: no archive is
// read), refused (Fail) where RunCommandProblem finds one.
std::string CheckedRunCommand(const std::string& name, const std::string& arguments);

// The refusal for a header string 2 the stub would not start, "" when it
// would (or when it is empty): the program's name must come first in double
// quotes, and be a plain relative name inside the unzipped folder (no drive,
// no root, no "..", no device, at most 200 bytes of UTF-8), the rules the
// stub applies to an entry's name. Every way of setting the string (--run,
// also with --unchecked, and --reserved) is checked with it, and --describe
// reports it.
std::string RunCommandProblem(const std::string& stored);
