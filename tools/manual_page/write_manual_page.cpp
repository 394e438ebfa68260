// sfxbuild-manual OUT.1: writes the manual page sfxbuild(1) in roff. Its
// OPTIONS section is read from the builder's own option table (names, value
// names, help texts, groups, in the table's order), so the page lists what
// `sfxbuild --help-all` lists; the prose around it is the page's own.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "command_line/build_options.h"
#include "command_line/option_table.h"

namespace {

// Roff reads a backslash as an escape and a line that starts with a dot or an
// apostrophe as a request; a hyphen is typeset as a hyphen, not the minus an
// option is written with.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else if (c == '\n')
            out += ' ';
        else
            out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out.insert(0, "\\&");
    return out;
}

std::string OptionNames(const CLI::Option& option)
{
    std::string names;
    for (const std::string& name : option.get_snames())
        names += (names.empty() ? "" : ", ") + ("\\fB\\-" + Escaped(name) + "\\fR");
    for (const std::string& name : option.get_lnames())
        names += (names.empty() ? "" : ", ") + ("\\fB\\-\\-" + Escaped(name) + "\\fR");
    if (option.get_type_size() != 0 && !option.get_type_name().empty())
        names += " \\fI" + Escaped(option.get_type_name()) + "\\fR";
    return names;
}

std::string OptionsOf(const CLI::App& app, const std::string& group)
{
    std::string text;
    for (const CLI::Option* option : app.get_options())
        if (option->get_group() == group)
            text += ".TP\n" + OptionNames(*option) + "\n" + Escaped(option->get_description()) + "\n";
    return text;
}

// The user's groups in the table's order, then the tests' options apart, as
// --help and --help-all show them. Options without a group are the
// positional names, shown in the synopsis.
std::string OptionsSections(const CLI::App& app)
{
    std::vector<std::string> groups;
    for (const CLI::Option* option : app.get_options()) {
        const std::string& group = option->get_group();
        if (!group.empty() && group != GROUP_TESTS && std::find(groups.begin(), groups.end(), group) == groups.end())
            groups.push_back(group);
    }
    std::string text = ".SH OPTIONS\n";
    for (const std::string& group : groups)
        text += ".SS " + Escaped(group) + "\n" + OptionsOf(app, group);
    return text + ".SH OPTIONS FOR TESTS\n"
                  "These make damaged or unusual images for the tests of the stub;\n"
                  ".B sfxbuild \\-\\-help\\-all\n"
                  "lists them too.\n" +
           OptionsOf(app, GROUP_TESTS);
}

const char HEAD[] =
    ".SH NAME\n"
    "sfxbuild \\- make a self\\-extracting ZIP image for Windows of folders, files or archives\n"
    ".SH SYNOPSIS\n"
    ".B sfxbuild\n"
    "[\\fIoptions\\fR] \\fISOURCE\\fR... \\fIOUT.exe\\fR\n"
    ".br\n"
    ".B sfxbuild \\-\\-describe\n"
    "\\fIIMAGE.exe\\fR\n"
    ".SH DESCRIPTION\n"
    ".B sfxbuild\n"
    "packs the folders and files given as \\fISOURCE\\fRs into a ZIP archive that the\n"
    "stub can extract and appends it to the stub, a 32\\-bit Windows program, as\n"
    "\\fIOUT.exe\\fR. Run on Windows, the image shows a small dialog with a destination\n"
    "folder and unzips into it, or unzips without asking, or unzips into a temporary\n"
    "folder, starts a program of the archive and removes the folder afterwards.\n"
    ".PP\n"
    "A folder's contents go in at the top, a file under its own name. A \\fISOURCE\\fR\n"
    "named like an archive (.zip, .7z, .tar.xz, .tgz, .cpio, .iso ...) or a program\n"
    "with a ZIP archive appended is unpacked into the image: stored and deflated\n"
    "entries are copied as they are, others unpacked and deflated again. Everything\n"
    "the stub would refuse is refused before anything is written, naming the file.\n"
    ".PP\n"
    "The stub is the one installed with the builder unless \\fB\\-\\-stub\\fR names\n"
    "another; \\fBsfxbuild \\-\\-version\\fR names it.\n";

const char TAIL[] =
    ".SH EXIT STATUS\n"
    ".TP\n"
    ".B 0\n"
    "the image was built (with \\fB\\-\\-describe\\fR: every check passed)\n"
    ".TP\n"
    ".B 1\n"
    "the inputs were refused and nothing was written (with \\fB\\-\\-describe\\fR: a\n"
    "check failed)\n"
    ".TP\n"
    ".B 2\n"
    "a usage error\n"
    ".TP\n"
    ".B 3\n"
    "an input or output failure\n"
    ".SH ENVIRONMENT\n"
    ".TP\n"
    ".B SOURCE_DATE_EPOCH\n"
    "the time of every entry, as \\fB\\-\\-mtime\\fR gives it\n"
    ".TP\n"
    ".B TMPDIR\n"
    "where scratch files go\n"
    ".SH FILES\n"
    ".TP\n"
    ".I /usr/share/morvek\\-sfx/sfxstub.exe\n"
    "the stub, found beside the builder (\\fI../share/morvek\\-sfx/\\fR from its folder)\n"
    ".TP\n"
    ".I /usr/lib/cmake/MorvekSfx/\n"
    "the CMake package: \\fBfind_package(MorvekSfx)\\fR and\n"
    "\\fBmorvek_sfx_add_image(NAME\\fR \\fItarget\\fR \\fBSOURCES\\fR \\fIfolders\\fR...\\fB)\\fR\n"
    ".SH EXAMPLES\n"
    "A folder, unzipped into a temporary folder where its installer runs:\n"
    ".PP\n"
    ".nf\n"
    ".RS\n"
    "sfxbuild \\-\\-run \"setup.exe /S\" \\-\\-temp dist/ tool\\-setup.exe\n"
    ".RE\n"
    ".fi\n"
    ".PP\n"
    "What an image holds, checked as the stub would:\n"
    ".PP\n"
    ".nf\n"
    ".RS\n"
    "sfxbuild \\-\\-describe tool\\-setup.exe\n"
    ".RE\n"
    ".fi\n"
    ".SH SEE ALSO\n"
    ".BR unzip (1),\n"
    ".BR osslsigncode (1)\n";

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: sfxbuild-manual OUT.1\n", stderr);
        return 2;
    }
    CLI::App app("", "sfxbuild");
    app.set_help_flag();  // the table has its own
    BuildOptions options;
    std::vector<std::string> names;
    AddBuildOptions(app, options, names);
    std::ofstream out(argv[1], std::ios::binary);
    // No date: the page is the same whenever it is built.
    out << ".TH SFXBUILD 1 \"\" \"sfxbuild " SFX_VERSION "\" \"User Commands\"\n"
        // Ragged right and no hyphens: option names and long values stay whole.
        << ".nh\n.ad l\n"
        << HEAD << OptionsSections(app) << TAIL;
    out.close();
    if (!out) {
        std::fprintf(stderr, "sfxbuild-manual: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
