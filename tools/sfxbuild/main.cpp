// sfxbuild: makes a self-extracting image from the stub and folders, files
// or a finished ZIP archive.
#include <cstdio>
#include <cstdlib>

#include "build_failure.h"
#include "build_options.h"
#include "file_io.h"
#include "folder_image.h"
#include "version_text.h"
#include "self_extractor.h"

static void WriteOutputs(const std::vector<OutputFile>& files)
{
    for (const OutputFile& file : files) {
        if (!file.folder.empty())
            MakeFolder(file.folder);
        WriteFileAtomically(file.path, file.content);
    }
}

// A spanned set of folders and files is cut from a packed archive like a
// finished one; sets are floppy-sized, so it is held in memory.
static std::vector<OutputFile> BuildSpannedOrFromZip(BuildOptions options)
{
    if (options.sources.empty())
        return BuildSelfExtractor(options);
    options.archivePath = options.outPath + ".sfxbuild-zip";
    WriteFolderArchive(options, options.archivePath);
    try {
        std::vector<OutputFile> files = BuildSelfExtractor(options);
        std::remove(options.archivePath.c_str());
        return files;
    } catch (...) {
        std::remove(options.archivePath.c_str());
        throw;
    }
}

int main(int argc, char** argv)
{
    try {
        BuildOptions options = ParseBuildOptions(argc, argv);
        if (options.help) {
            std::fputs(BUILD_USAGE, stdout);
            return 0;
        }
        if (options.version) {
            std::fputs(VersionText(options.stubPath).c_str(), stdout);
            return 0;
        }
        if (!options.sources.empty() && options.spanSize == 0) {
            WriteFolderImage(options);
            std::printf("wrote %s\n", options.outPath.c_str());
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
    }
}
