/*
 * Turns word lists into shell command lines, runs them through popen with stderr folded into
 * stdout, and returns the combined output with the exit code. RunBuilder and Unpack assemble the
 * argument lists for the builder and the native runner on top of RunCommand. ListEntries runs a
 * Python zipfile listing the same way and parses its output into a map.
 */
#include "support/builder_commands.h"

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "support/image_builder.h"

// Wraps the text in single quotes and turns each embedded quote into '\'' (close, escaped quote,
// reopen), e.g. it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

Command RunCommand(const std::vector<std::string>& words, const std::string& environment)
{
    // The environment assignments come first and unquoted, so something like TZ=UTC applies to the
    // command that follows.
    std::string line = environment;
    for (const std::string& word : words)
        line += " " + ShellQuoted(word);
    line += " 2>&1";
    // If popen fails, the result keeps exit code -1 and empty output.
    Command result{-1, ""};
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    while (size_t got = fread(buffer, 1, sizeof buffer, pipe))
        result.output.append(buffer, got);
    int status = pclose(pipe);
    // A command ended by a signal also reports -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

Command RunBuilder(const std::vector<std::string>& options, const std::vector<std::string>& sources,
                   const std::string& out, const std::string& environment)
{
    std::vector<std::string> words = {SfxbuildPath(), "--stub", StubImagePath()};
    words.insert(words.end(), options.begin(), options.end());
    words.insert(words.end(), sources.begin(), sources.end());
    words.push_back(out);
    return RunCommand(words, "TZ=UTC " + environment);
}

std::string NativeRunner()
{
    return std::string(SFX_BUILD_DIR) + "/sfxstub-native";
}

Command Unpack(const std::string& image, const std::string& drive, const std::vector<std::string>& actions)
{
    std::filesystem::create_directories(drive);
    std::vector<std::string> words = {NativeRunner(), "--drive", "C=" + drive};
    words.insert(words.end(), actions.begin(), actions.end());
    // "--" ends the runner's own options; "-AUTO" and "C:\out" go to the image, with drive C
    // mapped to the given folder.
    words.insert(words.end(), {image, "--", "-AUTO", "C:\\out"});
    return RunCommand(words);
}

std::map<std::string, std::string> ListEntries(const std::string& image)
{
    std::map<std::string, std::string> entries;
    // Prints one line per entry: the name, a tab, then method, flags in hex, date and time.
    Command listing = RunCommand({"python3", "-c",
                           "import sys, zipfile\n"
                           "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                           "    print('%s\\t%d %x %d-%02d-%02d %02d:%02d:%02d' % ((i.filename, i.compress_type,"
                           " i.flag_bits) + i.date_time))",
                           image});
    size_t at = 0;
    while (at < listing.output.size()) {
        size_t end = listing.output.find('\n', at);
        // On the last line, with no newline after it, end is npos and substr takes the rest.
        std::string line = listing.output.substr(at, end - at);
        size_t tab = line.find('\t');
        // Lines without a tab, such as Python's error text merged in from stderr, are skipped.
        if (tab != std::string::npos)
            entries[line.substr(0, tab)] = line.substr(tab + 1);
        at = end == std::string::npos ? listing.output.size() : end + 1;
    }
    return entries;
}

