// Encrypted entries: archives made by standard ZIP tools with their password,
// with a wrong one and with none; mixed archives; the password typed into the
// prompt; and the wrong password that slips past the check byte.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "launch/abort_trap.h"
#include "launch/launch_state.h"
#include "launch/messages.h"
#include "launch/sfx_config.h"
#include "support/image_builder.h"
#include "ui/password_prompt.h"
#include "support/host_tools.h"

namespace {

using zipw::Entry;

const std::string NO_PASSWORD = "No password specified";
const std::string BAD_PASSWORD = "Incorrect password specified";
const std::string BAD_CRC_LEAD = "ZIP damaged: file ";

std::string Text(size_t size, char first = 'a') {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(first + (i * 7 + i / 13) % 26);
    return text;
}

std::string Binary(size_t size) {
    std::string bytes(size, '\0');
    uint32_t x = 12345;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245 + 12345;
        bytes[i] = static_cast<char>(x >> 24);
    }
    return bytes;
}

// The files every tool-made archive holds, in this order; the first is
// encrypted in all of them, so a refused password leaves no file at all.
struct SourceFile {
    const char* name;
    std::string content;
};
const std::vector<SourceFile>& SourceFiles() {
    static const std::vector<SourceFile> files = {
        {"text.txt", Text(20000)},
        {"empty.txt", ""},  // 12 bytes of data: the encryption header alone
        {"noise.bin", Binary(3000)},
    };
    return files;
}

class EncryptedTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        work_ = MakeScratchFolder();
        for (const SourceFile& file : SourceFiles()) WriteFileBytes(work_ + "/" + file.name, file.content);
    }
    void TearDown() override {
        // A password of the test's own is not the prompt's to release.
        if (!held_.empty() && unzipState.password == &held_[0]) unzipState.password = nullptr;
        WipePassword();
        EngineTest::TearDown();
        std::system(("rm -rf '" + work_ + "'").c_str());
    }

    // Runs `command` in the scratch folder and returns the archive out.zip.
    std::string ToolArchive(const std::string& command) {
        std::string line = "cd '" + work_ + "' && rm -f out.zip && (" + command + ") >/dev/null 2>&1";
        EXPECT_EQ(std::system(line.c_str()), 0) << command;
        return ReadFileBytes(work_ + "/out.zip");
    }

    // Puts the archive into an image: as it is, or through sfxbuild, which
    // gives streamed entries their sizes in the local headers.
    void UseToolArchive(const std::string& zip, bool throughBuilder) {
        if (!throughBuilder) {
            UseImage(zip);
            return;
        }
        BuiltImage built = BuildImage(zip);
        ASSERT_EQ(built.exitCode, 0) << built.messages;
        ASSERT_TRUE(NativeLoadImage(built.imagePath.c_str(), "C:\\image.exe"));
        LoadSfxConfig();
        uint32_t start = sfxConfig.archiveStart;
        UseImage(built.image.substr(start), built.image.substr(0, start));
        std::strcpy(unzipState.imagePath, "C:\\image.exe");
    }

    void SetPassword(const std::string& password) {
        held_ = password;
        unzipState.password = held_.empty() ? nullptr : &held_[0];
    }

    void ExpectAllExtracted() {
        for (const SourceFile& file : SourceFiles()) {
            EXPECT_TRUE(ReadHost(std::string("Out/") + file.name) == file.content) << file.name;
        }
    }

    std::string work_;
    std::string held_;
};

TEST_F(EncryptedTest, ArchivesOfStandardToolsOpenOnlyWithTheirPassword) {
    const std::string latin1 = "p\xE4ss w\xF6rd";  // bytes above 127, fed unsigned
    struct Case {
        const char* what;
        const char* tool;
        std::string command;
        std::string password;
        bool throughBuilder;
    };
    const Case cases[] = {
        // Info-ZIP sets bit 3 when it encrypts: the check byte is the time's.
        {"zip -P", "zip", "zip -q -P secret out.zip text.txt empty.txt noise.bin", "secret", false},
        {"zip -P written to a pipe", "zip",
         "zip -q -P secret - text.txt empty.txt noise.bin | cat > out.zip", "secret", true},
        {"zip -P with bytes above 127", "zip",
         "zip -q -P '" + latin1 + "' out.zip text.txt empty.txt noise.bin", latin1, false},
        // 7-Zip leaves bit 3 clear: the check byte is the CRC's.
        {"7z ZipCrypto", "7z", "7z a -tzip -mem=ZipCrypto -psecret out.zip text.txt empty.txt noise.bin",
         "secret", false},
        {"7z ZipCrypto stored", "7z",
         "7z a -tzip -mx=0 -mem=ZipCrypto -psecret out.zip text.txt empty.txt noise.bin", "secret", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!ToolInstalled(c.tool)) {
            ADD_FAILURE() << c.tool << " is not installed (scripts/setup.sh installs it)";
            continue;
        }
        std::string zip = ToolArchive(c.command);
        struct Attempt {
            std::string password;
            int code;
            std::string box;
        };
        const Attempt attempts[] = {
            {c.password, 0, ""},
            {c.password + "x", ABORT_FAILED, BAD_PASSWORD},
            {"", ABORT_FAILED, NO_PASSWORD},
        };
        for (const Attempt& a : attempts) {
            SCOPED_TRACE(a.box.empty() ? "right password" : a.box);
            TearDown();
            SetUp();
            UseToolArchive(zip, c.throughBuilder);
            SetPassword(a.password);
            EXPECT_EQ(Run(), a.code);
            if (a.code == 0) {
                EXPECT_TRUE(Boxes().empty()) << LastBoxText();
                ExpectAllExtracted();
                EXPECT_EQ(unzipState.filesUnzipped, 3);
            } else {
                ASSERT_EQ(Boxes().size(), 1u);
                // The tools draw the encryption header at random; one archive
                // in 256 lets a wrong password past the check byte, and the
                // CRC refuses the entry instead.
                if (a.box == BAD_PASSWORD && Boxes()[0].text.rfind(BAD_CRC_LEAD, 0) == 0) continue;
                EXPECT_EQ(Boxes()[0].text, a.box);
                EXPECT_EQ(Boxes()[0].Icon(), (UINT)MB_ICONERROR);
                EXPECT_FALSE(HostExists("Out/text.txt"));
            }
        }
    }
}

TEST_F(EncryptedTest, InAMixedArchiveOnlyEncryptedEntriesMeetTheGate) {
    REQUIRE_TOOL("zip");
    std::string zip = ToolArchive("zip -q out.zip noise.bin && zip -q -P secret out.zip text.txt");
    struct Case {
        std::string password;
        int code;
        std::string box;
    };
    const Case cases[] = {{"secret", 0, ""}, {"wrong", ABORT_FAILED, BAD_PASSWORD}, {"", ABORT_FAILED, NO_PASSWORD}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        TearDown();
        SetUp();
        UseImage(zip);
        SetPassword(c.password);
        EXPECT_EQ(Run(), c.code);
        EXPECT_TRUE(ReadHost("Out/noise.bin") == SourceFiles()[2].content);
        if (c.box == BAD_PASSWORD && LastBoxText().rfind(BAD_CRC_LEAD, 0) == 0) continue;  // one in 256
        EXPECT_EQ(LastBoxText(), c.box);
        EXPECT_EQ(HostExists("Out/text.txt"), c.code == 0);
    }
}

TEST_F(EncryptedTest, AWrongPasswordPastTheCheckByteIsCaughtByTheCrc) {
    Entry secret{"secret.txt", Text(3000)};
    secret.password = "right";
    zipw::Archive archive = zipw::Build({secret});
    // Find a wrong password whose header deciphers to the expected check byte.
    unzipState.entryHeader.crc32 = zipw::Crc32(secret.data);
    unzipState.entryHasDescriptor = false;
    const unsigned char* header = reinterpret_cast<const unsigned char*>(archive.bytes.data()) +
                                  archive.dataOffsets[0];
    std::string wrong;
    for (int i = 0; i < 100000 && wrong.empty(); ++i) {
        SetPassword("wrong" + std::to_string(i));
        if (CheckEncryptionHeader(header)) wrong = held_;
    }
    ASSERT_FALSE(wrong.empty());
    UseArchive(archive);
    SetPassword(wrong);
    EXPECT_EQ(Run(), ABORT_FAILED);
    EXPECT_EQ(LastBoxText().rfind(BAD_CRC_LEAD, 0), 0u) << LastBoxText();
}

// The Unzip command's order: the prompt, then the extraction.
int AskThenExtract() {
    if (!AskPassword(nullptr)) return -1;
    return RunExtraction();
}

TEST_F(EncryptedTest, ThePromptSuppliesThePassword) {
    const std::string typed300 = Text(300, 'A');
    struct Case {
        const char* what;
        std::string made;        // the password the archive was made with
        std::string typed;       // empty: Cancel
        int code;                // -1: nothing extracted after Cancel
        std::string box;
    };
    const Case cases[] = {
        {"typed right", "Open sesame", "Open sesame", 0, ""},
        {"300 typed, the first 254 used", typed300.substr(0, 254), typed300, 0, ""},
        {"made with all 300", typed300, typed300, ABORT_FAILED, BAD_PASSWORD},
        {"Cancel", "Open sesame", "", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Entry secret{"secret.txt", Text(5000)};
        secret.method = 8;
        secret.password = c.made;
        UseArchive(zipw::Build({secret}));
        unzipState.entryEncrypted = true;  // as the launch sets it for an archive built to ask
        // A refused password is asked for again, three prompts in all.
        size_t prompts = c.code == ABORT_FAILED ? 3 : 1;
        for (size_t i = 0; i < prompts; ++i) {
            if (c.typed.empty()) {
                NativeQueueDialogEvent(NativeCommand(IDCANCEL));
            } else {
                NativeQueueDialogEvent(NativeTypeText(IDC_PASSWORD, c.typed.c_str()));
                NativeQueueDialogEvent(NativeCommand(IDOK));
            }
        }
        EXPECT_EQ(AskThenExtract(), c.code);
        EXPECT_EQ(NativeDialogs().size(), prompts);
        EXPECT_EQ(LastBoxText(), c.box);
        EXPECT_EQ(HostExists("Out/secret.txt"), c.code == 0);
        if (c.code == 0) {
            EXPECT_TRUE(ReadHost("Out/secret.txt") == secret.data);
        }
    }
}

}  // namespace
