// sfxbuild: makes a self-extracting image from the stub and a ZIP archive.
#include <cstdio>

#include "build_failure.h"
#include "build_options.h"
#include "file_io.h"
#include "image_description.h"
#include "self_extractor.h"

static void WriteOutputs(const std::vector<OutputFile>& files)
{
    for (const OutputFile& file : files) {
        if (!file.folder.empty())
            MakeFolder(file.folder);
        WriteFileAtomically(file.path, file.content);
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
        if (!options.describePath.empty())
            return DescribeImage(options.describePath);
        std::vector<OutputFile> files = BuildSelfExtractor(options);
        WriteOutputs(files);
        for (const OutputFile& file : files)
            std::printf("wrote %s (%zu bytes)\n", file.path.c_str(), file.content.size());
        return 0;
    } catch (const BuildFailure& failure) {
        std::fprintf(stderr, "sfxbuild: error: %s\n", failure.what());
        return 1;
    }
}
