// sfxbuild: makes a self-extracting image from the stub and folders, files
// or a finished ZIP archive.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sys/stat.h>
#include <unistd.h>

#include "command_line/build_options.h"
#include "command_line/password_input.h"
#include "command_line/version_text.h"
#include "common/build_failure.h"
#include "common/build_summary.h"
#include "common/file_io.h"
#include "image/folder_image.h"
#include "image/image_description.h"
#include "image/self_extractor.h"

// Each disk folder is created before its files are written, in the order the files are listed.
static void WriteOutputs(const std::vector<OutputFile>& files)
{
    for (const OutputFile& file : files) {
        if (!file.folder.empty())
            MakeFolder(file.folder);
        WriteFileAtomically(file.path, file.content);
    }
}

// Removes the temporary archive however the build leaves scope, also when a failure is thrown.
struct RemovedAtEnd {
    std::string path;
    ~RemovedAtEnd() { std::remove(path.c_str()); }
};

// A spanned set of folders and files is cut from a packed archive like a
// finished one; sets are floppy-sized, so it is held in memory.
static std::vector<OutputFile> BuildSpannedOrFromZip(BuildOptions options, BuildSummary& summary)
{
    // No sources means the archive path names a finished ZIP, read as it is.
    if (options.sources.empty())
        return BuildSelfExtractor(options);
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/sfxbuild-XXXXXX";
    // mkstemp creates the file with a unique name; only the name is needed, so the descriptor is
    // closed and the packer writes to the path.
    int reserved = mkstemp(&pattern[0]);
    if (reserved < 0)
        FailIo("cannot create a temporary file in '" + pattern + "'");
    close(reserved);
    RemovedAtEnd packed{pattern};
    // options is a copy, so the caller's archive path is left unchanged.
    options.archivePath = pattern;
    PackedSources sources = WriteFolderArchive(options, options.archivePath);
    summary.entries = sources.entries;
    summary.inputBytes = sources.inputBytes;
    summary.archiveBytes = sources.archiveBytes;
    return BuildSelfExtractor(options);
}

static uint64_t FileSize(const std::string& path)
{
    struct stat info;
    // A stub that cannot be stat'ed is reported as 0 bytes; reading it later fails with its own
    // message.
    return stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

static int Build(const BuildOptions& options)
{
    auto started = std::chrono::steady_clock::now();
    CheckOutputFolder(options.outPath);
    BuildSummary summary;
    summary.stubPath = options.stubPath;
    summary.stubBytes = FileSize(options.stubPath);
    // A single image built from sources is streamed straight into the output file; every other
    // build is assembled in memory and then written.
    if (!options.sources.empty() && options.spanSize == 0) {
        PackedSources packed = WriteFolderImage(options);
        summary.files.emplace_back(options.outPath, packed.imageSize);
        summary.entries = packed.entries;
        summary.inputBytes = packed.inputBytes;
        summary.archiveBytes = packed.archiveBytes;
    } else {
        std::vector<OutputFile> files = BuildSpannedOrFromZip(options, summary);
        WriteOutputs(files);
        for (const OutputFile& file : files)
            summary.files.emplace_back(file.path, file.content.size());
    }
    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // --json prints the summary even with --quiet.
    if (options.json || !options.quiet)
        PrintSummary(summary, options.json);
    return EXIT_BUILT;
}

int main(int argc, char** argv)
{
    try {
        // Help, then --describe, then --version are handled before any build; the first one
        // present decides the exit.
        BuildOptions options = ParseBuildOptions(argc, argv);
        SetNoticesShown(!options.quiet);
        if (options.help) {
            std::fputs(BuildUsage(options.helpAll).c_str(), stdout);
            return EXIT_BUILT;
        }
        if (!options.describePath.empty()) {
            DescribeOptions describe;
            describe.json = options.json;
            if (!options.passwordFile.empty())
                describe.password = ReadPasswordFile(options.passwordFile);
            return DescribeImage(options.describePath, describe);
        }
        if (options.version) {
            std::fputs(VersionText(options.stubPath).c_str(), stdout);
            return EXIT_BUILT;
        }
        return Build(options);
    } catch (const BuildFailure& failure) {
        std::fprintf(stderr, "sfxbuild: error: %s\n", failure.what());
        // Each BuildFailure carries its own exit code; any other exception exits with EXIT_IO.
        return failure.exitCode;
    } catch (const std::exception& failure) {
        // Out of memory or threads: caught, so that an unfinished image is removed on the way here.
        std::fprintf(stderr, "sfxbuild: error: %s; nothing written\n", failure.what());
        return EXIT_IO;
    }
}
