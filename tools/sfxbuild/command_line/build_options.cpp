#include "command_line/build_options.h"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "command_line/option_table.h"
#include "command_line/option_values.h"
#include "command_line/stub_location.h"
#include "common/build_failure.h"
#include "launch/sfx_config.h"
#include "pe/version_resource.h"

namespace {

// The usage lines are our own: the names before and after the sources have
// meanings that one generated line cannot show.
const char DESCRIPTION[] =
    "usage: sfxbuild [options] SOURCE... OUT.exe\n"
    "       sfxbuild --describe IMAGE.exe\n"
    "\n"
    "Makes the self-extractor OUT.exe of folders and files: packs them into a ZIP\n"
    "archive that the stub can extract, appends it to the stub as its last section\n"
    "\"_morvek_\" and fills in the stub's configuration block. Every name but the\n"
    "last is a SOURCE. A SOURCE named like an archive (.zip, .7z, .tar.xz, .tgz,\n"
    ".cpio, .iso ...) or a program with a ZIP archive appended is unpacked into the\n"
    "image: stored and deflated entries are copied, others unpacked with\n"
    "libarchive and deflated again; any other program is packed as a file.\n"
    "The stub is --stub FILE, else the installed one (sfxbuild --version names it).\n"
    "A folder's contents go in at the top, a file under its own name; only empty\n"
    "folders get entries of their own.";

const char EXIT_CODES[] =
    "Exit codes: 0 built; 1 the inputs were refused (nothing written); 2 a usage\n"
    "error; 3 an I/O failure. --describe: 0 every check passed, 1 a check failed.";

struct UsageFormatter : CLI::Formatter {
    std::string make_usage(const CLI::App*, std::string) const override { return ""; }
};

void DescribeOptions(CLI::App& app, BuildOptions& o, std::vector<std::string>& names)
{
    app.description(DESCRIPTION);
    app.footer(EXIT_CODES);
    app.set_help_flag();
    auto formatter = std::make_shared<UsageFormatter>();
    formatter->column_width(27);
    formatter->label("OPTIONS", "options");
    app.formatter(formatter);
    // Unknown options are reported by name below, the way the builder reports
    // every other failure.
    app.allow_extras();
    AddBuildOptions(app, o, names);
}

// SOURCE... OUT.exe: every name but the last is a source, whatever it looks
// like; the stub is never guessed from a name, only given by --stub.
void AssignNames(BuildOptions& o, std::vector<std::string> names)
{
    if (names.size() < 2)
        FailUsage("need at least a source and an output name (see --help)");
    o.outPath = names.back();
    names.pop_back();
    // A finished archive is read and written afresh like any other source;
    // only the test options append one as it stands.
    if ((o.unchecked || o.asWritten) && names.size() == 1)
        o.archivePath = names.front();
    else
        o.sources = names;
}

void SettleSourceOptions(BuildOptions& o)
{
    bool packing = !o.sources.empty();
    bool encrypting = o.passwordFromTerminal || !o.passwordFile.empty();
    if (!packing && (encrypting || !o.prefix.empty() || o.fixedTime || o.followSymlinks || o.method))
        FailUsage("--password, --password-file, --prefix, --mtime, --follow-symlinks and --method do not apply to"
                  " an archive appended --unchecked or --as-written");
    if (packing && (o.unchecked || o.asWritten))
        FailUsage("--unchecked and --as-written append one finished .zip archive as it stands; they do not apply to"
             " folders and files");
    if (o.passwordFromTerminal && !o.passwordFile.empty())
        FailUsage("give either --password or --password-file");
    if (o.legacyEncryption && !encrypting)
        FailUsage("--legacy-encryption chooses the cipher of --password or --password-file; give one of them");
    if (encrypting)
        o.flags |= SFX_ASK_PASSWORD;
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (packing && !o.fixedTime && epoch && *epoch) {
        o.fixedTime = ReadTime(epoch);
        if (!o.fixedTime)
            FailUsage(std::string("SOURCE_DATE_EPOCH needs seconds since 1970 or YYYY-MM-DD[THH:MM[:SS]], not '") + epoch +
                 "'");
    }
}

// The longest start of `text` that fits `limit` bytes without cutting a UTF-8
// character in two.
std::string CutUtf8(const std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// The installer's caption: --title as given (a longer one is refused by the
// header text), else the product's name or the image's, cut to fit.
std::string InstallerTitle(const BuildOptions& o)
{
    if (o.title)
        return *o.title;
    if (o.branding.productName && !o.branding.productName->empty())
        return CutUtf8(*o.branding.productName, 64);
    std::filesystem::path out(o.outPath);
    std::string extension = out.extension().string();
    bool exe = extension.size() == 4 && (extension[1] | 0x20) == 'e' && (extension[2] | 0x20) == 'x' &&
               (extension[3] | 0x20) == 'e';
    return CutUtf8((exe ? out.stem() : out.filename()).string(), 64);
}

void CheckBrandingOptions(const BuildOptions& o)
{
    std::array<uint16_t, 4> numbers;
    const std::optional<std::string>& version = o.branding.fileVersion;
    if (version && !ParseVersionNumbers(*version, numbers, false))
        FailUsage("--file-version '" + *version +
                  "' is not a version: give up to four numbers from 0 to 65535 with periods between, as 2.1 or"
                  " 2.1.0.7");
}

void SettleInstallerOptions(BuildOptions& o, bool runGiven)
{
    if (runGiven && o.run.find_first_not_of(' ') == std::string::npos)
        FailUsage("--run '" + o.run + "' names no program: give the file in the archive to start, and its arguments,"
                  " as --run \"setup.exe /S\"");
    if (o.temp && o.run.empty())
        FailUsage("--temp needs --run: the image unzips into a temporary folder to start a program and removes the"
                  " folder when the program has ended; give the program with --run \"FILE [ARGUMENTS]\"");
    if (o.title && o.run.empty())
        FailUsage("--title needs --run: it is the caption of an installer's window and boxes; give the program"
                  " with --run \"FILE [ARGUMENTS]\"");
    // The second string is the program an image starts, whoever wrote it.
    std::string problem = RunCommandProblem(o.text.reserved);
    if (!problem.empty())
        Fail("--reserved: " + problem + "; the self-extractor would refuse to start it");
    if (o.run.empty())
        return;
    if (o.title && o.title->empty())
        FailUsage("--title needs a text");
    o.text.customTitle = InstallerTitle(o);
    o.flags |= SFX_INSTALLER | SFX_CUSTOM_TITLE;
    if (!o.text.reserved.empty())
        FailUsage("--run and --reserved both take the second string of the header text");
    o.runCommand = ParseRunCommand(o.run);
    // A folder nobody chose needs no question about it.
    if (o.temp)
        o.flags |= SFX_TEMP_FOLDER | SFX_AUTO_UNZIP;
}

}  // namespace

std::string BuildUsage(bool all)
{
    CLI::App app("", "sfxbuild");
    BuildOptions o;
    std::vector<std::string> names;
    DescribeOptions(app, o, names);
    // An empty group is CLI11's mark for an option it does not list.
    if (!all)
        for (CLI::Option* option : app.get_options())
            if (option->get_group() == GROUP_TESTS)
                option->group("");
    // One blank line between the groups, not two.
    std::string text = app.help();
    for (size_t at; (at = text.find("\n\n\n")) != std::string::npos;)
        text.erase(at, 1);
    while (text.size() > 1 && text.compare(text.size() - 2, 2, "\n\n") == 0)
        text.pop_back();
    return text;
}

BuildOptions ParseBuildOptions(int argc, char** argv)
{
    BuildOptions o;
    std::vector<std::string> names;
    CLI::App app("", "sfxbuild");
    DescribeOptions(app, o, names);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        FailUsage(std::string(error.what()) + " (see --help)");
    }
    // CLI11 keeps the "--" that ends the options among what it did not use.
    for (const std::string& extra : app.remaining())
        if (extra != "--")
            FailUsage("unknown option '" + extra + "' (see --help)");
    if (o.help || o.helpAll) {
        o.help = true;
        return o;
    }
    if (o.quiet && o.verbose)
        FailUsage("give either --quiet or --verbose");
    if (!o.describePath.empty()) {
        if (!names.empty())
            FailUsage("--describe takes only the image's name, and builds nothing; to build, leave --describe out");
        if (o.passwordFromTerminal)
            FailUsage("--describe checks encrypted entries with --password-file FILE");
        return o;
    }
    if (o.version) {
        if (o.stubPath.empty())
            o.stubPath = DefaultStubPath();
        return o;
    }
    AssignNames(o, names);
    if (o.stubPath.empty())
        o.stubPath = DefaultStubPath();
    SettleSourceOptions(o);
    if (o.spanSize != 0)
        o.flags |= SFX_SPANNED;
    // Signing writes the PE checksum and the certificate's place into the
    // headers, so a CRC that covers them fails on every signed image.
    if (!o.crcWholeFile)
        o.flags |= SFX_CRC_AFTER_PE_HEADER;
    if (o.spanSize != 0 && o.unchecked)
        FailUsage("--unchecked cannot be combined with --span");
    CheckBrandingOptions(o);
    SettleInstallerOptions(o, app.count("--run") > 0);
    return o;
}
