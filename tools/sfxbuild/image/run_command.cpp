/*
 * Turns the --run text into the command stored in the image and checks stored commands for
 * --describe. ParseRunCommand splits the text into a file name and arguments. StoredRunCommand
 * matches the name against the archive's entries, ignoring ASCII case and the kind of slash, and
 * uses the entry's own spelling. CheckedRunCommand quotes that spelling and adds the arguments,
 * and RunCommandProblem checks the result in the same form the stub parses.
 */
#include "image/run_command.h"

#include "common/build_failure.h"
#include "sources/source_tree.h"

namespace {

// Lowercases ASCII letters only and treats a backslash as a slash. Example: "Bin\Setup.EXE" and
// "bin/setup.exe" fold alike.
char Folded(char c)
{
    if (c == '\\')
        return '/';
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Folded(a[i]) != Folded(b[i]))
            return false;
    return true;
}

bool IsAscii(const std::string& text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// A folder named as a source goes in without its own name, so "app/setup.exe"
// for the folder app is "setup.exe" in the archive: the likeliest slip.
std::string WhereItMayBe(const std::string& file, const std::vector<ArchiveName>& names)
{
    // Drops one more leading folder each time round. Example: "a/b/c.exe" tries "b/c.exe" first,
    // then "c.exe".
    for (size_t slash = file.find_first_of("/\\"); slash != std::string::npos;
         slash = file.find_first_of("/\\", slash + 1)) {
        std::string inside = file.substr(slash + 1);
        for (const ArchiveName& entry : names)
            if (!entry.folder && SameName(entry.name, inside))
                return "; a folder's contents go in at the top, so the archive has '" + entry.name + "': give --run '" +
                       entry.name + "', or --prefix '" + file.substr(0, slash + 1) + "' to keep the folder's name";
    }
    return "; give the name it has in the archive, from the top (sfxbuild --verbose lists the names)";
}

}  // namespace

RunCommand ParseRunCommand(const std::string& text)
{
    size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos)
        FailUsage("--run needs the name of a file in the archive");
    RunCommand run;
    size_t end;
    // A quoted name may contain blanks. Example: `  "my app.exe" -s` gives the file "my app.exe"
    // and the arguments "-s".
    if (text[start] == '"') {
        end = text.find('"', start + 1);
        if (end == std::string::npos)
            FailUsage("--run: the quote before '" + text.substr(start + 1) + "' is not closed");
        run.file = text.substr(start + 1, end - start - 1);
        ++end;
        if (end < text.size() && text[end] != ' ')
            FailUsage("--run: put a blank between the quoted file name and its arguments");
    } else {
        // Without quotes the name ends at the first blank. Example: "setup.exe /q" gives
        // "setup.exe" and "/q".
        end = text.find(' ', start);
        run.file = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (run.file.find('"') != std::string::npos)
            FailUsage("--run: quote the whole file name, not a part of it: '" + run.file + "'");
    }
    // The arguments start after any run of blanks; when nothing follows the name, they stay empty.
    size_t arguments = end == std::string::npos ? std::string::npos : text.find_first_not_of(' ', end);
    if (arguments != std::string::npos)
        run.arguments = text.substr(arguments);
    // Also catches the empty quoted name "".
    if (run.file.empty())
        FailUsage("--run needs the name of a file in the archive");
    return run;
}

std::string StoredRunCommand(const RunCommand& run, const std::vector<ArchiveName>& names)
{
    std::string file = run.file;
    // A name given from the root, such as "/setup.exe", matches "setup.exe" in the archive.
    while (!file.empty() && (file[0] == '/' || file[0] == '\\'))
        file.erase(0, 1);
    for (const ArchiveName& entry : names) {
        if (entry.folder || !SameName(entry.name, file))
            continue;
        // The stub reads the name in UTF-8; a name in an old code page would
        // start a file of another name.
        if (!entry.utf8 && !IsAscii(entry.name))
            Fail("--run: '" + entry.name + "' is stored in an old code page, not in UTF-8; the image cannot start it");
        // The entry's stored spelling is used, not the user's, so the command names the file
        // exactly as it is unzipped.
        return CheckedRunCommand(entry.name, run.arguments);
    }
    Fail("--run: '" + run.file + "' is not a file in the archive" + WhereItMayBe(file, names));
}

std::string CheckedRunCommand(const std::string& name, const std::string& arguments)
{
    // Example: the name "bin/setup.exe" with the arguments "/q" gives "bin/setup.exe" in double
    // quotes, followed by a blank and /q.
    std::string stored = "\"" + name + "\"";
    if (!arguments.empty())
        stored += " " + arguments;
    std::string problem = RunCommandProblem(stored);
    if (!problem.empty())
        Fail("--run: " + problem);
    return stored;
}

std::string RunCommandProblem(const std::string& stored)
{
    // An empty command means the image only unzips, so it is not a problem.
    if (stored.empty())
        return "";
    if (stored[0] != '"')
        return "the program's name does not come first in double quotes";
    size_t close = stored.find('"', 1);
    if (close == std::string::npos)
        return "the quote before the program's name is not closed";
    if (close + 1 < stored.size() && stored[close + 1] != ' ')
        return "no blank between the program's quoted name and its arguments";
    std::string name = stored.substr(1, close - 1);
    // The stub takes either separator.
    std::string plain = name;
    for (char& c : plain)
        if (c == '\\')
            c = '/';
    // An empty name, or one ending in a separator, names a folder or nothing rather than a file.
    if (plain.empty() || plain.back() == '/')
        return "the program's name '" + name + "' names no file";
    std::string problem = StoredNameProblem(plain);
    if (!problem.empty())
        return "the program's name '" + name + "' " + problem;
    return "";
}
