/*
 * Turns the command line into a BuildOptions in one pass. Each argument starting with '-' is
 * matched against small name tables (bit flags, bool switches, text fields) and then against the
 * valued options, whose value is the next argument; everything else is collected as a name.
 * ParseBuildOptions then returns early for --help, --describe and --version. Otherwise it splits
 * the names into stub, sources or finished archive and output, refuses options that exclude each
 * other and fills in defaults. Every error goes through Fail with a message naming the option or
 * value.
 */
#include "build_options.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "../../src/launch/sfx_config.h"
#include "build_failure.h"
#include "stub_location.h"

// Printed for --help; of the limits it states, only --level's 0 to 12 is checked in this file.
const char BUILD_USAGE[] =
    "usage: sfxbuild [options] [STUB.exe] SOURCE... OUT.exe\n"
    "       sfxbuild --describe IMAGE.exe\n"
    "Makes the self-extractor OUT.exe of folders and files: packs them into a ZIP\n"
    "archive that the stub can extract, appends it to the stub as its last section\n"
    "\"_morvek_\" and fills in the stub's configuration block. A single SOURCE that\n"
    "ends in .zip is a finished archive, checked and appended as it is.\n"
    "The stub is the first name when three or more are given and it ends in .exe,\n"
    "else --stub FILE, else the installed one (sfxbuild --version names it).\n"
    "\n"
    "Packing folders and files (a folder's contents go in at the top, a file under\n"
    "its own name; only empty folders get entries of their own):\n"
    "  --level N                libdeflate level, 0 (store) to 12; default 12, its\n"
    "                           smallest output. A file that deflating does not\n"
    "                           make smaller is stored. Files up to 32 MiB are\n"
    "                           compressed whole, two at a time; larger ones are\n"
    "                           streamed through zlib (level N, at most 9) in 1 MiB\n"
    "                           pieces: the builder needs about 140 MiB at most\n"
    "  --prefix DIR/            put every entry under the folder DIR\n"
    "  --mtime TIME             give every entry this time: seconds since 1970 or\n"
    "                           YYYY-MM-DD[THH:MM[:SS]], UTC (SOURCE_DATE_EPOCH does\n"
    "                           the same); the same inputs then give a\n"
    "                           byte-identical image (without a password)\n"
    "  --follow-symlinks        pack what symbolic links inside the folders point to\n"
    "                           (default: refuse them; a SOURCE that is a link is\n"
    "                           always followed)\n"
    "  --password               encrypt every file with a password typed twice on\n"
    "                           the terminal; sets --ask-password. WEAK: the\n"
    "                           traditional ZIP encryption is broken in minutes\n"
    "                           from a few known bytes of one file; it keeps out\n"
    "                           casual readers, nobody determined\n"
    "  --password-file FILE     the same with the first line of FILE\n"
    "  --stub FILE              the stub to build on (for example the x86_64 twin)\n"
    "  --version                the builder's version and the stub it would use\n"
    "\n"
    "Header text:\n"
    "  --folder TEXT            default destination folder (at most 260 bytes)\n"
    "  --startup-message TEXT   message shown at start (at most 513 bytes)\n"
    "  --custom-title TEXT      title of the startup message and the setup dialog\n"
    "                           (at most 64 bytes; sets the custom-title flag)\n"
    "  --title-text TEXT        the same string without the custom-title flag\n"
    "  --info TEXT              creation information shown by -info (at most 511)\n"
    "  --reserved TEXT          the reserved second string\n"
    "Options of the image:\n"
    "  --overwrite              overwrite existing files without asking (0x2)\n"
    "  --ask-password           ask for a password at Unzip (0x100; set by itself\n"
    "                           when the archive holds encrypted entries)\n"
    "  --auto                   unzip at once and close (0x200)\n"
    "  --crc-after-pe-header    header CRC starts after the PE headers (0x800; the\n"
    "                           default, so that the image can be signed afterwards)\n"
    "  --crc-whole-file         header CRC starts at the file's first byte (signing\n"
    "                           the image afterwards then breaks it)\n"
    "  --setup-caption          dialog caption is the title or \"Setup\" (0x40000)\n"
    "  --startup-ask            startup message asks Yes/No (0x80000)\n"
    "  --startup-okcancel       with --startup-ask: OK/Cancel (0x100000)\n"
    "  --flags N                further raw flag bits, ORed in (e.g. 0x1002)\n"
    "Branding (Win32 resources of the image):\n"
    "  --icon FILE.ico          the image's icon, with every size in the file\n"
    "  --product-name TEXT      version texts shown by Explorer; fields not given\n"
    "  --product-version TEXT   fall back on each other (name and description,\n"
    "  --file-version N.N.N.N   product and file version), then on the stub's own\n"
    "  --description TEXT\n"
    "  --company TEXT\n"
    "  --copyright TEXT\n"
    "Spanned sets:\n"
    "  --span SIZE              cut the archive over disks of SIZE bytes; writes\n"
    "                           DIR/disk1/NAME.EXE, DIR/disk2/NAME.ZIP, ... with a\n"
    "                           .windows-label \"PKBACK# 00n\" in each disk folder\n"
    "                           (DIR/NAME.EXE being OUT.exe)\n"
    "  --volumes-exe            name the volumes NAME.EXE instead of NAME.ZIP (0x8000)\n"
    "Damaged images for tests:\n"
    "  --no-crc                 header CRC 0 (no check)\n"
    "  --bad-crc                a header CRC that does not match\n"
    "  --entry-point N          store N as the expected entry point\n"
    "  --incomplete             completion mark 0\n"
    "  --no-header-text         header text offset 0 (the text is still written)\n"
    "  --end-record-offset N    store N as the end record's offset\n"
    "  --no-end-record-probe    end record offset 0\n"
    "  --total-size N           store N as the total uncompressed size\n"
    "  --no-ask-password        keep the password flag clear although entries are\n"
    "                           encrypted (the image cannot unzip them)\n"
    "  --unchecked              append ARCHIVE.zip byte for byte: no checks, no\n"
    "                           relocation (for damaged archives); the end record\n"
    "                           offset is that of its last end-record signature\n"
    "Checking an image:\n"
    "  --describe IMAGE         print what IMAGE holds and check it as the stub\n"
    "                           would (exit code 1 when a check fails)\n"
    "  --help                   show this text\n";

namespace {

// Reads an unsigned number in base 0, so "0x1002" is 4098 and "010" is octal 8. It refuses empty
// text, trailing characters, overflow (errno), a leading '-' (which strtoull would wrap to a huge
// value) and anything above limit. The default limit is the uint32_t range, so the cast on return
// keeps every bit.
uint32_t ParseNumber(const char* option, const char* text, uint64_t limit = 0xFFFFFFFF)
{
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || value > limit)
        Fail(std::string("option ") + option + " needs a number, not '" + text + "'");
    return static_cast<uint32_t>(value);
}

// Seconds since 1970, or a UTC date and time.
int64_t ParseTime(const char* option, const char* text)
{
    // Plain whole-number text, negative included, is taken as seconds; a date form fails this test
    // because strtoll stops at its first '-'.
    errno = 0;
    char* end = nullptr;
    long long seconds = std::strtoll(text, &end, 10);
    if (errno == 0 && end != text && *end == '\0')
        return seconds;
    // YYYY-MM-DD, then optionally THH:MM, then optionally :SS, up to the end.
    int v[6] = {0, 0, 0, 0, 0, 0}, used = 0, more = 0;
    // %n stores how many characters were consumed, so used points just past the day; %4d and %2d
    // cap the digits read, and fields left out stay 0.
    bool valid = std::sscanf(text, "%4d-%2d-%2d%n", &v[0], &v[1], &v[2], &used) == 3;
    if (valid && text[used] == 'T')
        valid = std::sscanf(text + used, "T%2d:%2d%n", &v[3], &v[4], &more) == 2 && (used += more) > 0;
    // Seconds are looked for only after a time part: without a T, more stays 0 and a trailing
    // ':SS' then fails the end check below.
    if (valid && more > 0 && text[used] == ':')
        valid = std::sscanf(text + used, ":%2d%n", &v[5], &more) == 1 && (used += more) > 0;
    // The whole text must be consumed, so a stray character after the minutes is refused, and each
    // field must lie in its range.
    if (valid && text[used] == '\0' && v[1] >= 1 && v[1] <= 12 && v[2] >= 1 && v[2] <= 31 && v[3] >= 0 &&
        v[3] <= 23 && v[4] >= 0 && v[4] <= 59 && v[5] >= 0 && v[5] <= 59) {
        std::tm t = {};
        t.tm_year = v[0] - 1900;
        t.tm_mon = v[1] - 1;
        t.tm_mday = v[2];
        t.tm_hour = v[3];
        t.tm_min = v[4];
        t.tm_sec = v[5];
        // timegm reads the fields as UTC whatever the builder's zone, so the same --mtime gives
        // the same seconds on every machine.
        return timegm(&t);
    }
    Fail(std::string("option ") + option + " needs seconds since 1970 or YYYY-MM-DD[THH:MM[:SS]], not '" + text +
         "'");
}

// Strips every leading '/' and ensures one trailing '/', so "/a/b" becomes "a/b/", "a/" stays as
// it is, and "///" becomes empty.
std::string FolderPrefix(std::string prefix)
{
    while (!prefix.empty() && prefix[0] == '/')
        prefix.erase(0, 1);
    if (!prefix.empty() && prefix.back() != '/')
        prefix += '/';
    return prefix;
}

// Options without a value that OR one SFX_ bit into flags.
struct FlagOption {
    const char* name;
    uint32_t bit;
};

// --crc-after-pe-header is listed although ParseBuildOptions sets that bit anyway unless
// --crc-whole-file is given.
const FlagOption FLAG_OPTIONS[] = {
    {"--overwrite", SFX_OVERWRITE_DEFAULT},
    {"--ask-password", SFX_ASK_PASSWORD},
    {"--auto", SFX_AUTO_UNZIP},
    {"--crc-after-pe-header", SFX_CRC_AFTER_PE_HEADER},
    {"--volumes-exe", SFX_VOLUMES_NAMED_EXE},
    {"--setup-caption", SFX_SETUP_CAPTION},
    {"--startup-ask", SFX_STARTUP_ASK},
    {"--startup-okcancel", SFX_STARTUP_OKCANCEL},
};

// Options without a value that set one bool member of BuildOptions through a pointer to member.
struct SwitchOption {
    const char* name;
    bool BuildOptions::*field;
};

const SwitchOption SWITCH_OPTIONS[] = {
    {"--no-header-text", &BuildOptions::noHeaderText},
    {"--no-crc", &BuildOptions::noCrc},
    {"--bad-crc", &BuildOptions::badCrc},
    {"--incomplete", &BuildOptions::incomplete},
    {"--no-end-record-probe", &BuildOptions::noEndRecordProbe},
    {"--unchecked", &BuildOptions::unchecked},
    {"--no-ask-password", &BuildOptions::noAskPassword},
    {"--crc-whole-file", &BuildOptions::crcWholeFile},
    {"--help", &BuildOptions::help},
    {"--version", &BuildOptions::version},
    {"--follow-symlinks", &BuildOptions::followSymlinks},
    {"--password", &BuildOptions::passwordFromTerminal},
};

// Options whose value goes into one HeaderStrings field, with a flag bit to OR in, or 0 for none.
struct TextOption {
    const char* name;
    std::string HeaderStrings::*field;
    uint32_t bit;
};

// --custom-title and --title-text write the same field. Only --custom-title sets SFX_CUSTOM_TITLE,
// and once set, the bit stays even when a later --title-text replaces the text.
const TextOption TEXT_OPTIONS[] = {
    {"--folder", &HeaderStrings::folder, 0},
    {"--reserved", &HeaderStrings::reserved, 0},
    {"--startup-message", &HeaderStrings::startupMessage, 0},
    {"--custom-title", &HeaderStrings::customTitle, SFX_CUSTOM_TITLE},
    {"--title-text", &HeaderStrings::customTitle, 0},
    {"--info", &HeaderStrings::creationInfo, 0},
};

// Tries the bit flags first, then the switches, and returns true when arg names either; repeating
// one has no further effect.
bool ParseFlag(BuildOptions& o, const std::string& arg)
{
    for (const FlagOption& f : FLAG_OPTIONS)
        if (arg == f.name) {
            o.flags |= f.bit;
            return true;
        }
    for (const SwitchOption& s : SWITCH_OPTIONS)
        if (arg == s.name) {
            o.*s.field = true;
            return true;
        }
    return false;
}

// Options that take a value; returns false when arg is none of them.
bool ParseValued(BuildOptions& o, const std::string& arg, const char* value)
{
    for (const TextOption& t : TEXT_OPTIONS)
        if (arg == t.name) {
            o.text.*t.field = value;
            o.flags |= t.bit;
            return true;
        }
    if (ParseBrandingOption(o.branding, arg, value))
        return true;
    // Each option here keeps its last value except --flags, which ORs, so "--flags 0x2 --flags
    // 0x1000" adds 0x1002 to any flag options.
    if (arg == "--describe")
        o.describePath = value;
    else if (arg == "--flags")
        o.flags |= ParseNumber("--flags", value);
    else if (arg == "--span")
        o.spanSize = ParseNumber("--span", value);
    else if (arg == "--entry-point")
        o.entryPoint = ParseNumber("--entry-point", value);
    else if (arg == "--end-record-offset")
        o.endRecordOffset = ParseNumber("--end-record-offset", value);
    else if (arg == "--total-size")
        o.totalSize = ParseNumber("--total-size", value);
    else if (arg == "--level")
        o.level = static_cast<int>(ParseNumber("--level", value, 12));
    else if (arg == "--prefix")
        o.prefix = FolderPrefix(value);
    else if (arg == "--mtime")
        o.fixedTime = ParseTime("--mtime", value);
    else if (arg == "--password-file")
        o.passwordFile = value;
    else if (arg == "--stub")
        o.stubPath = value;
    else
        return false;
    return true;
}

// Tells ParseBuildOptions whether to consume the next argument. Every option ParseValued handles
// must be named here, since a name missing here is reported as unknown before ParseValued is
// tried.
bool TakesValue(const std::string& arg)
{
    static const char* const valued[] = {"--flags",  "--span",   "--entry-point",   "--end-record-offset",
                                         "--total-size", "--level", "--prefix", "--mtime",
                                         "--password-file", "--stub", "--describe"};
    if (IsBrandingOption(arg))
        return true;
    for (const TextOption& t : TEXT_OPTIONS)
        if (arg == t.name)
            return true;
    for (const char* name : valued)
        if (arg == name)
            return true;
    return false;
}

}  // namespace

// Compares the end of text case-insensitively by lowering only text, so ending must be given in
// lower case; "SETUP.EXE" matches ".exe".
static bool EndsWithNoCase(const std::string& text, const char* ending)
{
    size_t length = std::strlen(ending);
    if (text.size() < length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - length + i])) != ending[i])
            return false;
    return true;
}

// [STUB.exe] SOURCE... OUT.exe: the stub only when named first among three or
// more (the form that came before folders could be packed), or by --stub.
static void AssignNames(BuildOptions& o, std::vector<std::string> names)
{
    if (names.size() < 2)
        Fail("need at least a source and an output name (see --help)");
    // The output is always the last name, whatever its ending.
    o.outPath = names.back();
    names.pop_back();
    // "a.exe dir out.exe" gives stub a.exe and source dir, while "a.exe out.exe" leaves a.exe as
    // the only source; with --stub given, the first name is never taken as the stub.
    if (o.stubPath.empty() && names.size() >= 2 && EndsWithNoCase(names.front(), ".exe")) {
        o.stubPath = names.front();
        names.erase(names.begin());
    }
    // A single remaining .zip name, in any case, is a finished archive: "a.exe x.zip out.exe"
    // gives stub a.exe and archive x.zip. Two or more names are always sources, .zip ones
    // included.
    if (names.size() == 1 && EndsWithNoCase(names.front(), ".zip"))
        o.archivePath = names.front();
    else
        o.sources = names;
}

// Runs the checks that depend on whether folders and files are packed (sources non-empty) or a
// finished archive is appended, then derives ask-password and the build time.
static void SettleSourceOptions(BuildOptions& o)
{
    bool packing = !o.sources.empty();
    bool encrypting = o.passwordFromTerminal || !o.passwordFile.empty();
    if (!packing && (encrypting || !o.prefix.empty() || o.fixedTime || o.followSymlinks))
        Fail("--password, --password-file, --prefix, --mtime and --follow-symlinks apply to folders and files,"
             " not to a finished .zip archive");
    if (packing && o.unchecked)
        Fail("--unchecked appends a finished .zip archive; it does not apply to folders and files");
    if (o.passwordFromTerminal && !o.passwordFile.empty())
        Fail("give either --password or --password-file");
    // A password from either place sets ask-password here; --no-ask-password is a separate switch
    // and leaves this bit alone.
    if (encrypting)
        o.flags |= SFX_ASK_PASSWORD;
    // SOURCE_DATE_EPOCH counts only when packing, without --mtime, and when non-empty. It goes
    // through ParseTime, so it also takes the date form, and a bad value is reported under its own
    // name.
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (packing && !o.fixedTime && epoch && *epoch)
        o.fixedTime = ParseTime("SOURCE_DATE_EPOCH", epoch);
}

// Order matters: help, describe and version return before any name is required. AssignNames runs
// before the default stub is filled in, so a first .exe name can still become the stub.
BuildOptions ParseBuildOptions(int argc, char** argv)
{
    BuildOptions o;
    std::vector<std::string> names;
    // After "--" every argument is a name, even one that starts with '-'.
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            if (ParseFlag(o, arg))
                continue;
            if (!TakesValue(arg))
                Fail("unknown option '" + arg + "' (see --help)");
            if (i + 1 >= argc)
                Fail("option " + arg + " needs a value");
            // The value is the next argument whatever it looks like, so "--prefix -x" sets the
            // prefix to "-x/".
            ParseValued(o, arg, argv[++i]);
        } else {
            names.push_back(arg);
        }
    }
    if (o.help)
        return o;
    // --describe refuses extra names but not other options, which are parsed and stay in the
    // returned options.
    if (!o.describePath.empty()) {
        if (!names.empty())
            Fail("--describe takes only the image's name");
        return o;
    }
    // --version skips name handling but still resolves the stub, since it reports the one the
    // builder would use.
    if (o.version) {
        if (o.stubPath.empty())
            o.stubPath = DefaultStubPath();
        return o;
    }
    AssignNames(o, names);
    if (o.stubPath.empty())
        o.stubPath = DefaultStubPath();
    SettleSourceOptions(o);
    // A span size of 0 means no spanning; any other size marks the image spanned.
    if (o.spanSize != 0)
        o.flags |= SFX_SPANNED;
    // Signing writes the PE checksum and the certificate's place into the
    // headers, so a CRC that covers them fails on every signed image.
    if (!o.crcWholeFile)
        o.flags |= SFX_CRC_AFTER_PE_HEADER;
    // This pairing is checked last, after SettleSourceOptions has already refused --unchecked
    // together with folders and files.
    if (o.spanSize != 0 && o.unchecked)
        Fail("--unchecked cannot be combined with --span");
    return o;
}
