// sfxbuild: makes a self-extracting image from the stub and folders, files
// or a finished ZIP archive.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <unistd.h>

#include "command_line/build_options.h"
#include "command_line/version_text.h"
#include "common/build_failure.h"
#include "common/file_io.h"
#include "image/folder_image.h"
#include "image/image_description.h"
#include "image/self_extractor.h"

static void WriteOutputs(const std::vector<OutputFile>& files)
{
    for (const OutputFile& file : files) {
        if (!file.folder.empty())
            MakeFolder(file.folder);
        WriteFileAtomically(file.path, file.content);
    }
}

struct RemovedAtEnd {
    std::string path;
    ~RemovedAtEnd() { std::remove(path.c_str()); }
};

// A spanned set of folders and files is cut from a packed archive like a
// finished one; sets are floppy-sized, so it is held in memory.
static std::vector<OutputFile> BuildSpannedOrFromZip(BuildOptions options)
{
    if (options.sources.empty())
        return BuildSelfExtractor(options);
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/sfxbuild-XXXXXX";
    int reserved = mkstemp(&pattern[0]);
    if (reserved < 0)
        Fail("cannot create a temporary file in '" + pattern + "'");
    close(reserved);
    RemovedAtEnd packed{pattern};
    options.archivePath = pattern;
    WriteFolderArchive(options, options.archivePath);
    return BuildSelfExtractor(options);
}

int main(int argc, char** argv)
{
    try {
        BuildOptions options = ParseBuildOptions(argc, argv);
        if (options.help) {
            std::fputs(BuildUsage().c_str(), stdout);
            return 0;
        }
        if (!options.describePath.empty())
            return DescribeImage(options.describePath);
        if (options.version) {
            std::fputs(VersionText(options.stubPath).c_str(), stdout);
            return 0;
        }
        if (!options.sources.empty() && options.spanSize == 0) {
            uint32_t size = WriteFolderImage(options);
            std::printf("wrote %s (%u bytes)\n", options.outPath.c_str(), static_cast<unsigned>(size));
            return 0;
        }
        std::vector<OutputFile> files = BuildSpannedOrFromZip(options);
        WriteOutputs(files);
        for (const OutputFile& file : files)
            std::printf("wrote %s (%zu bytes)\n", file.path.c_str(), file.content.size());
        return 0;
    } catch (const BuildFailure& failure) {
        std::fprintf(stderr, "sfxbuild: error: %s\n", failure.what());
        return 1;
    } catch (const std::exception& failure) {
        // Out of memory or threads: caught, so that an unfinished image is removed on the way here.
        std::fprintf(stderr, "sfxbuild: error: %s; nothing written\n", failure.what());
        return 1;
    }
}
