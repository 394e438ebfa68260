// The builder's command line: what to build from, the image's options, and
// the deliberately wrong values that tests use to build damaged images.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "archive/archive_writer.h"
#include "image/header_text.h"
#include "image/run_command.h"
#include "pe/branding.h"
#include "sources/source_tree.h"

struct BuildOptions {
    std::string stubPath;
    std::string archivePath;
    std::string outPath;
    uint32_t flags = 0;
    HeaderStrings text;
    uint64_t spanSize = 0;          // 0: a single image
    bool help = false;
    bool crcWholeFile = false;      // the header CRC from the file's first byte
    BrandingOptions branding;
    std::string describePath;       // --describe: report on this image, build nothing
    bool version = false;
    bool helpAll = false;           // --help-all: the options for the tests too
    // What the builder tells: by default notes, a progress line on a
    // terminal and a summary; --quiet only warnings and errors; --verbose
    // every entry too. --json: the summary (or --describe's report) as JSON.
    bool quiet = false;
    bool verbose = false;
    bool json = false;
    bool progressAtOnce = false;    // the progress line from the first byte, not after a second
    // Folders and files to pack (archivePath stays empty then).
    std::vector<std::string> sources;
    std::string prefix;                  // "" or ending in '/'
    int level = 12;                      // libdeflate's (PACK_LEVEL_DEFAULT); 0 stores
    // --method; unset, a finished archive's LZMA entries are copied as they are.
    std::optional<PackMethod> method;
    std::optional<int64_t> fixedTime;    // --mtime or SOURCE_DATE_EPOCH
    bool followSymlinks = false;
    bool passwordFromTerminal = false;   // --password
    std::string passwordFile;
    // Installer mode: the program to start after the unzip (FILE [ARGUMENTS]),
    // and whether the image unzips into a temporary folder of its own.
    std::string run;
    std::optional<RunCommand> runCommand;
    bool temp = false;
    std::optional<std::string> title;    // --title: the installer's caption
    bool legacyEncryption = false;       // --legacy-encryption: the traditional cipher, not AES-256
    // Bounds on unpacking finished archives (SourceOptions).
    uint64_t maxUnpacked = UNPACKED_LIMIT_DEFAULT;
    uint64_t maxRatio = RATIO_LIMIT_DEFAULT;
    // Deliberate damage.
    bool noHeaderText = false;
    bool noCrc = false;
    bool badCrc = false;
    bool incomplete = false;
    bool noEndRecordProbe = false;
    bool unchecked = false;         // append the archive bytes as they are
    bool asWritten = false;         // append the archive's records as they are, relocated
    bool noAskPassword = false;     // keep the password flag clear for encrypted entries
    std::optional<uint32_t> entryPoint;
    std::optional<uint32_t> endRecordOffset;
    std::optional<uint32_t> totalSize;
};

BuildOptions ParseBuildOptions(int argc, char** argv);
// What --help prints, written from the option table; with all, the options
// for the tests too (--help-all).
std::string BuildUsage(bool all = false);
