// The default destination from TMP, TEMP or the Windows TEMP folder, and the
// check for characters that the extraction cannot take.
#include <sys/stat.h>

#include <string>

#include "engine/unzip_state.h"
#include "support/image_builder.h"
#include "ui/dest_folder.h"
#include "ui/ui_fixture.h"

namespace {

// Each test starts with neither TMP nor TEMP set and with the Windows directory at C:\windows, so
// only what a test sets can decide the candidate.
class DefaultFolder : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        PrepareMessages();
        NativeSetEnvironment("TMP", nullptr);
        NativeSetEnvironment("TEMP", nullptr);
        NativeSetWindowsDirectory("C:\\windows");
    }
};

// A case for the order TMP, then TEMP, then the Windows TEMP folder. A null pointer removes the
// variable, while "" sets it empty.
struct TempCase {
    const char* what;
    const char* tmp;   // null: not set
    const char* temp;
    const char* expected;
};

// A final backslash is dropped unless it is part of a drive root or a two-character path such as
// "a\". TMP and TEMP are accepted without any check that the folder exists. The length limit is
// 260: long260 is 3 + 257 characters and is taken, while long261 is one longer and is skipped.
TEST_F(DefaultFolder, FirstQualifyingCandidateTrimmed) {
    const std::string long260 = "C:\\" + std::string(257, 't');
    const std::string long261 = "C:\\" + std::string(258, 't');
    const TempCase cases[] = {
        {"folder with a final backslash", "C:\\Temp\\", "C:\\Other", "C:\\Temp"},
        {"drive root keeps it", "C:\\", nullptr, "C:\\"},
        {"two characters keep it", "a\\", nullptr, "a\\"},
        {"share loses it", "\\\\server\\share\\", nullptr, "\\\\server\\share"},
        {"missing folder offered all the same", "C:\\does\\not\\exist", nullptr, "C:\\does\\not\\exist"},
        {"empty TMP passed over", "", "D:\\temp\\", "D:\\temp"},
        {"TMP of 260 characters fits", long260.c_str(), "D:\\temp", long260.c_str()},
        {"TMP of 261 characters passed over", long261.c_str(), "D:\\temp", "D:\\temp"},
        {"TEMP of 261 characters passed over", nullptr, long261.c_str(), "C:\\windows\\TEMP"},
        {"neither set: the Windows TEMP folder", nullptr, nullptr, "C:\\windows\\TEMP"},
    };
    for (const TempCase& c : cases) {
        NativeSetEnvironment("TMP", c.tmp);
        NativeSetEnvironment("TEMP", c.temp);
        // The buffer starts with a marker so that a case which wrote nothing would show up as
        // "unchanged".
        char destination[PATH_BUFFER_SIZE] = "unchanged";
        EXPECT_TRUE(DefaultTempFolder(destination)) << c.what;
        EXPECT_EQ(c.expected, std::string(destination)) << c.what;
    }
}

// HostPath maps the Windows path to the host file system. stat shows the folder absent before the
// call and present as a directory after it, so the Windows candidate is created on demand.
TEST_F(DefaultFolder, WindowsTempFolderIsMadeWhenMissing) {
    std::string host = HostPath("C:\\windows\\TEMP");
    struct stat info;
    ASSERT_NE(0, stat(host.c_str(), &info));
    char destination[PATH_BUFFER_SIZE] = "";
    EXPECT_TRUE(DefaultTempFolder(destination));
    EXPECT_STREQ("C:\\windows\\TEMP", destination);
    ASSERT_EQ(0, stat(host.c_str(), &info));
    EXPECT_TRUE(S_ISDIR(info.st_mode));

    // A Windows directory given with its final backslash gets no second one.
    NativeSetWindowsDirectory("C:\\");
    EXPECT_TRUE(DefaultTempFolder(destination));
    EXPECT_STREQ("C:\\TEMP", destination);
}

// When every candidate fails, the call returns false and the caller's buffer keeps its old
// contents.
TEST_F(DefaultFolder, NoCandidateLeavesTheDestinationAlone) {
    // A plain file named TEMP disqualifies the Windows candidate.
    WriteFileBytes(HostPath("C:\\windows") + "/TEMP", "not a folder");
    char destination[PATH_BUFFER_SIZE] = "unchanged";
    EXPECT_FALSE(DefaultTempFolder(destination));
    EXPECT_STREQ("unchanged", destination);

    // A folder that cannot be made disqualifies it too.
    NativeSetWindowsDirectory("C:\\nowhere\\windows");
    EXPECT_FALSE(DefaultTempFolder(destination));
    EXPECT_STREQ("unchanged", destination);
}

// Under code page 932, 0x83 is a lead byte. A trail byte equal to a backslash or slash makes the
// path unsupported, while trail byte 0x41 does not. Null and empty text pass. Under 1252 the same
// bytes are single characters and pass.
TEST_F(DefaultFolder, DoubleByteCharactersWithASlashByteAreUnsupported) {
    const struct {
        UINT codePage;
        const char* text;
        bool unsupported;
    } cases[] = {
        {932, "C:\\\x83\x5C\\dir", true},   // trail byte is a backslash
        {932, "C:\\\x83\x2F", true},        // trail byte is a slash
        {932, "C:\\\x83\x41\\dir", false},  // an ordinary double-byte character
        {932, "C:\\plain\\dir/", false},
        {932, "", false},
        {932, nullptr, false},
        {1252, "C:\\\x83\x5C\\dir", false},  // single bytes are never unsupported
    };
    for (const auto& c : cases) {
        NativeSetCodePage(c.codePage);
        EXPECT_EQ(c.unsupported, HasUnsupportedChars(c.text))
            << c.codePage << " " << (c.text ? c.text : "(null)");
    }

    // End to end: TMP holds an unsupported character and is passed over, so TEMP, which holds an
    // ordinary double-byte character, is chosen.
    NativeSetCodePage(932);
    NativeSetEnvironment("TMP", "C:\\\x83\x5C");
    NativeSetEnvironment("TEMP", "C:\\\x83\x41");
    char destination[PATH_BUFFER_SIZE] = "";
    EXPECT_TRUE(DefaultTempFolder(destination));
    EXPECT_STREQ("C:\\\x83\x41", destination);
}

}  // namespace
