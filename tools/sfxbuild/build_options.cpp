#include "build_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "../../src/launch/sfx_config.h"
#include "build_failure.h"

const char BUILD_USAGE[] =
    "usage: sfxbuild [options] STUB.exe ARCHIVE.zip OUT.exe\n"
    "       sfxbuild --describe IMAGE.exe\n"
    "Appends ARCHIVE.zip to the stub as its last section \"_morvek_\" and fills in\n"
    "the stub's configuration block.\n"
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

uint32_t ParseNumber(const char* option, const char* text, uint64_t limit = 0xFFFFFFFF)
{
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || value > limit)
        Fail(std::string("option ") + option + " needs a number, not '" + text + "'");
    return static_cast<uint32_t>(value);
}

struct FlagOption {
    const char* name;
    uint32_t bit;
};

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
};

struct TextOption {
    const char* name;
    std::string HeaderStrings::*field;
    uint32_t bit;
};

const TextOption TEXT_OPTIONS[] = {
    {"--folder", &HeaderStrings::folder, 0},
    {"--reserved", &HeaderStrings::reserved, 0},
    {"--startup-message", &HeaderStrings::startupMessage, 0},
    {"--custom-title", &HeaderStrings::customTitle, SFX_CUSTOM_TITLE},
    {"--title-text", &HeaderStrings::customTitle, 0},
    {"--info", &HeaderStrings::creationInfo, 0},
};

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
    else
        return false;
    return true;
}

bool TakesValue(const std::string& arg)
{
    static const char* const valued[] = {"--flags", "--span", "--entry-point", "--end-record-offset",
                                         "--total-size", "--describe"};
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

BuildOptions ParseBuildOptions(int argc, char** argv)
{
    BuildOptions o;
    std::string* positional[] = {&o.stubPath, &o.archivePath, &o.outPath};
    size_t given = 0;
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
            ParseValued(o, arg, argv[++i]);
        } else {
            if (given == 3)
                Fail("too many file names (see --help)");
            *positional[given++] = arg;
        }
    }
    if (o.help)
        return o;
    if (!o.describePath.empty()) {
        if (given != 0)
            Fail("--describe takes only the image's name");
        return o;
    }
    if (given != 3)
        Fail("need a stub, an archive and an output name (see --help)");
    if (o.spanSize != 0)
        o.flags |= SFX_SPANNED;
    // Signing writes the PE checksum and the certificate's place into the
    // headers, so a CRC that covers them fails on every signed image.
    if (!o.crcWholeFile)
        o.flags |= SFX_CRC_AFTER_PE_HEADER;
    if (o.spanSize != 0 && o.unchecked)
        Fail("--unchecked cannot be combined with --span");
    return o;
}
