// The command line composed from the registered archiver command.
#include <gtest/gtest.h>
#include <string>
#include "launch/sfx_config.h"
#include "ui/archiver_launch.h"

namespace {

// One composition case: the registered open command, the image path, the SFX flags and the command
// line expected after composing.
struct CommandCase {
    const char* what;
    const char* registered;
    const char* image;
    uint32_t flags;
    const char* expected;
};

// The buffer is COMMAND_BUFFER_SIZE plus 16 guard bytes set to '#'. The registered value is copied
// in as the buffer's starting contents, because ComposeArchiverCommand rewrites the command in
// place. The result is read back as a C string, so a refused line comes out as "".
std::string Compose(const char* registered, const char* image, uint32_t flags, bool* fits) {
    char command[COMMAND_BUFFER_SIZE + 16];
    // Bytes past the buffer must stay untouched.
    for (char& c : command) c = '#';
    std::string value(registered);
    value.copy(command, value.size());
    command[value.size()] = 0;
    *fits = ComposeArchiverCommand(command, COMMAND_BUFFER_SIZE, image, flags);
    // Checks that the guard bytes past the declared size are all still '#', which would catch any
    // write outside the buffer.
    for (int i = COMMAND_BUFFER_SIZE; i < COMMAND_BUFFER_SIZE + 16; ++i) EXPECT_EQ('#', command[i]);
    return command;
}

// The program is taken up to its first blank, or up to its closing quote when it starts with a
// quote; with no blank it is used whole. One blank and the quoted image follow. With SFX_SPANNED
// and no SFX_VOLUMES_NAMED_EXE, the image's extension becomes .zip, as in A:\SETUP.EXE becoming
// A:\SETUP.zip.
TEST(ArchiverCommand, ComposesProgramBlankAndQuotedImage) {
    const char* image = "C:\\Downloads\\setup.exe";
    const CommandCase cases[] = {
        {"placeholder dropped", "C:\\Morvek\\morvek.exe \"%1\"", image, 0,
         "C:\\Morvek\\morvek.exe \"C:\\Downloads\\setup.exe\""},
        {"no blank: used whole", "C:\\Morvek\\morvek.exe", image, 0,
         "C:\\Morvek\\morvek.exe \"C:\\Downloads\\setup.exe\""},
        {"unquoted path cut at its first blank", "C:\\Program Files\\Morvek\\morvek.exe %1", image, 0,
         "C:\\Program \"C:\\Downloads\\setup.exe\""},
        {"quoted path kept whole", "\"C:\\Program Files\\Morvek\\morvek.exe\" \"%1\"", image, 0,
         "\"C:\\Program Files\\Morvek\\morvek.exe\" \"C:\\Downloads\\setup.exe\""},
        {"quoted path without its closing quote", "\"C:\\Program Files\\morvek.exe", image, 0,
         "\"C:\\Program Files\\morvek.exe \"C:\\Downloads\\setup.exe\""},
        {"empty value", "", image, 0, " \"C:\\Downloads\\setup.exe\""},
        {"spanned, .ZIP volumes", "morvek.exe %1", "A:\\SETUP.EXE", SFX_SPANNED,
         "morvek.exe \"A:\\SETUP.zip\""},
        {"spanned, .EXE volumes", "morvek.exe %1", "A:\\SETUP.EXE", SFX_SPANNED | SFX_VOLUMES_NAMED_EXE,
         "morvek.exe \"A:\\SETUP.EXE\""},
        {"not spanned", "morvek.exe %1", "A:\\SETUP.EXE", SFX_VOLUMES_NAMED_EXE,
         "morvek.exe \"A:\\SETUP.EXE\""},
    };
    for (const CommandCase& c : cases) {
        bool fits = false;
        EXPECT_EQ(c.expected, Compose(c.registered, c.image, c.flags, &fits)) << c.what;
        EXPECT_TRUE(fits) << c.what;
    }
}

// The image is 3 + 200 + 4 = 207 characters, so the program gets COMMAND_BUFFER_SIZE - 211
// characters. The program, blank and quoted image then take COMMAND_BUFFER_SIZE - 1 characters,
// leaving room for the terminator.
TEST(ArchiverCommand, RefusesALineThatDoesNotFit) {
    // program + blank + quotes + terminator = 264 exactly fits; one more does not.
    std::string image = "C:\\" + std::string(200, 'i') + ".exe";
    std::string program(COMMAND_BUFFER_SIZE - 4 - static_cast<int>(image.size()), 'p');
    bool fits = false;
    std::string composed = Compose((program + " %1").c_str(), image.c_str(), 0, &fits);
    EXPECT_TRUE(fits);
    EXPECT_EQ(program + " \"" + image + "\"", composed);
    EXPECT_EQ(COMMAND_BUFFER_SIZE - 1, static_cast<int>(composed.size()));

    // One extra 'p' needs one byte more than the buffer holds. The call then reports false and
    // leaves an empty string.
    composed = Compose((program + "p %1").c_str(), image.c_str(), 0, &fits);
    EXPECT_FALSE(fits);
    EXPECT_EQ("", composed);
}

}  // namespace
