// The packer refuses a catalogue that would not fit the store or that it
// cannot read, instead of producing a store that overruns at run time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/image_builder.h"

namespace {

// Runs tools/packstore.py on a catalogue text; returns its exit status.
int Pack(const std::string& catalogue, std::string* output) {
    std::string scratch = MakeScratchFolder();
    WriteFileBytes(scratch + "/catalogue.txt", catalogue);
    std::string command = std::string("python3 ") + SFX_SOURCE_DIR + "/tools/packstore.py " + scratch +
                          "/catalogue.txt " + SFX_SOURCE_DIR + "/src/resources/dialog_templates.py " +
                          scratch + "/out.cpp 2>" + scratch + "/err.txt";
    int status = std::system(command.c_str());
    *output = ReadFileBytes(scratch + "/err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Packer, AcceptsTheRealCatalogue) {
    std::string errors;
    EXPECT_EQ(Pack(ReadFileBytes(std::string(SFX_SOURCE_DIR) + "/src/resources/catalogue.txt"), &errors), 0)
        << errors;
}

TEST(Packer, RefusesWhatWouldNotFitOrCannotBeRead) {
    const struct {
        const char* what;
        std::string catalogue;
        const char* complaint;
    } cases[] = {
        // Entry 52 must leave 1024 bytes for the launch's copy of the template.
        {"texts push entry 52 too far", "3 \"" + std::string(4700, 'x') + "\"\n", "entry 52"},
        {"table past the sentinels", "3 \"" + std::string(5000, 'x') + "\"\n", "sentinels"},
        {"index repeated", "1 \"a\"\n1 \"b\"\n", "repeated"},
        {"unknown escape", "1 \"a\\tb\"\n", "escape"},
    };
    for (const auto& c : cases) {
        std::string errors;
        EXPECT_EQ(Pack(c.catalogue, &errors), 1) << c.what;
        EXPECT_NE(errors.find(c.complaint), std::string::npos) << c.what << ": " << errors;
    }
}

}  // namespace
