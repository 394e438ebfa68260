// AES-encrypted entries: the ciphers against OpenSSL, archives that 7-Zip
// writes, every fault the authentication and the verifier must catch, and
// the password typed into the prompt. Each runs both ways: by the AES and SHA
// instructions where the processor has them, and by the plain code.
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/crc32_internal.h"
#include "engine/engine_fixture.h"
#include "launch/abort_trap.h"
#include "launch/messages.h"
#include "support/host_tools.h"
#include "support/image_builder.h"
#include "ui/password_prompt.h"

namespace {

using zipw::Entry;

const std::string NO_PASSWORD = "No password specified";
const std::string BAD_PASSWORD = "Incorrect password specified";
const std::string BAD_CRC_LEAD = "ZIP damaged: file C:\\Out\\";
const std::string NOT_AUTHENTIC_LEAD = "ZIP damaged or altered: file C:\\Out\\";

std::string Text(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    return text;
}

// Runs each test once per way of enciphering; the choice is put back after.
class AesWay : public EngineTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        BuildAesTables();
        if (GetParam() && !aesByInstructions && !sha1ByInstructions) GTEST_SKIP() << "no AES or SHA instructions here";
        aesByInstructions = aesByInstructions && GetParam();
        sha1ByInstructions = sha1ByInstructions && GetParam();
    }
    void TearDown() override {
        if (!held_.empty() && unzipState.password == &held_[0]) unzipState.password = nullptr;
        WipePassword();
        ChooseProcessorMethods();
        EngineTest::TearDown();
    }
    // A fresh sandbox for the next case of a table, the way kept.
    void NextCase() {
        TearDown();
        SetUp();
    }
    void SetPassword(const std::string& password) {
        held_ = password;
        unzipState.password = held_.empty() ? nullptr : &held_[0];
    }
    // The names in the destination folder, sorted.
    std::vector<std::string> OutNames() const {
        std::vector<std::string> names;
        if (!HostExists("Out")) return names;
        for (const auto& item : std::filesystem::directory_iterator(Host("Out"))) {
            names.push_back(item.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string held_;
};

// Whether `name` has the form of an AES entry's temporary file.
bool IsTemporaryName(const std::string& name) {
    return name.size() == 12 && name[0] == '~' && name.compare(8, 4, ".TMP") == 0;
}

INSTANTIATE_TEST_SUITE_P(Ways, AesWay, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Instructions" : "PlainCode";
                         });

TEST_P(AesWay, CiphersMatchOpenSsl) {
    // SHA-1 fed in two runs split anywhere, across and inside blocks.
    std::string data = zipw::Noise(300, 5);
    for (size_t length : {0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 300}) {
        for (size_t split : {size_t(0), length / 3, length}) {
            Sha1Run run{};
            const uint32_t start[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
            std::memcpy(run.h, start, sizeof start);
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data.data());
            Sha1Feed(&run, bytes, (uint32_t)split);
            Sha1Feed(&run, bytes + split, (uint32_t)(length - split));
            unsigned char ours[20], theirs[20];
            Sha1Finish(&run, ours);
            SHA1(bytes, length, theirs);
            EXPECT_EQ(0, std::memcmp(ours, theirs, 20)) << length << " split at " << split;
        }
    }
    // Key derivation, with passwords shorter and longer than a block.
    const unsigned char salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (size_t length : {1, 20, 64, 65, 254}) {
        std::string password = Text(length);
        unsigned char ours[66], theirs[66];
        Pbkdf2Sha1(reinterpret_cast<const unsigned char*>(password.data()), (uint32_t)length, salt, 16, 1000, ours, 66);
        PKCS5_PBKDF2_HMAC_SHA1(password.data(), (int)length, salt, 16, 1000, 66, theirs);
        EXPECT_EQ(0, std::memcmp(ours, theirs, 66)) << "password of " << length;
    }
    // Counter mode for every key size, in runs that end inside blocks.
    for (int strength = 1; strength <= 3; ++strength) {
        SCOPED_TRACE(strength);
        std::string key = zipw::Noise(8 + 8 * strength, strength);
        ExpandAesKey(reinterpret_cast<const unsigned char*>(key.data()), (unsigned)key.size() / 4);
        std::string stream(1000, '\0');
        size_t at = 0;
        for (size_t run : {1, 15, 16, 17, 100, 851}) {
            AesCtrRun(reinterpret_cast<unsigned char*>(&stream[at]), (uint32_t)run);
            at += run;
        }
        const EVP_CIPHER* cipher = strength == 1 ? EVP_aes_128_ecb() : strength == 2 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(context, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr);
        EVP_CIPHER_CTX_set_padding(context, 0);
        for (size_t block = 0; block * 16 < stream.size(); ++block) {
            unsigned char counter[16] = {static_cast<unsigned char>(block + 1), static_cast<unsigned char>((block + 1) >> 8)};
            unsigned char expected[16];
            int length = 0;
            EVP_EncryptUpdate(context, expected, &length, counter, 16);
            size_t count = std::min<size_t>(16, stream.size() - block * 16);
            EXPECT_EQ(0, std::memcmp(&stream[block * 16], expected, count)) << "block " << block;
        }
        EVP_CIPHER_CTX_free(context);
    }
}

// The files of every 7-Zip archive, in this order: a refused password leaves
// none of them.
struct SourceFile {
    const char* name;
    std::string content;
};
const std::vector<SourceFile>& SourceFiles() {
    static const std::vector<SourceFile> files = {
        {"text.txt", Text(20000)},
        {"empty.txt", ""},
        {"noise.bin", zipw::Noise(3001, 9)},
    };
    return files;
}

// The key derivation's streams side by side, each way the processor allows
// (the SHA instructions, vector lanes, one stream after another), against
// OpenSSL: passwords shorter and longer than a block, salts of each key size
// and odd ones, and the output lengths of AES-128, -192 and -256 and one
// that needs a second group of streams.
TEST(Pbkdf2Streams, EveryWayMatchesOpenSsl) {
    ChooseProcessorMethods();
    const bool haveInstructions = sha1ByInstructions, haveVectors = sha1ByVectors;
    struct Way {
        const char* name;
        bool instructions, vectors, available;
    } ways[] = {{"instructions", true, false, haveInstructions},
                {"vectors", false, true, haveVectors},
                {"one stream at a time", false, false, true}};
    int checked = 0;
    for (const Way& way : ways) {
        if (!way.available) continue;
        sha1ByInstructions = way.instructions;
        sha1ByVectors = way.vectors;
        for (unsigned seed = 0; seed < 12; ++seed) {
            std::string password = zipw::Noise(seed * 23 % 130 + 1, seed);
            std::string salt = zipw::Noise(seed < 9 ? 8 + 4 * (seed % 3) : seed, seed + 100);
            for (uint32_t length : {34u, 50u, 66u, 101u}) {
                unsigned char ours[101], theirs[101];
                uint32_t iterations = seed == 0 ? 1 : 1000;
                Pbkdf2Sha1(reinterpret_cast<const unsigned char*>(password.data()), (uint32_t)password.size(),
                           reinterpret_cast<const unsigned char*>(salt.data()), (uint32_t)salt.size(), iterations,
                           ours, length);
                PKCS5_PBKDF2_HMAC_SHA1(password.data(), (int)password.size(),
                                       reinterpret_cast<const unsigned char*>(salt.data()), (int)salt.size(),
                                       (int)iterations, (int)length, theirs);
                EXPECT_EQ(0, std::memcmp(ours, theirs, length))
                    << way.name << ": password of " << password.size() << ", salt of " << salt.size() << ", "
                    << length << " bytes";
                ++checked;
            }
        }
    }
    ChooseProcessorMethods();
    EXPECT_GE(checked, 48);
}

TEST_P(AesWay, ArchivesOf7ZipOpenOnlyWithTheirPassword) {
    REQUIRE_TOOL("7z");
    struct Case {
        const char* what;
        std::string options;
    } cases[] = {
        {"AES-256 deflated", "-mem=AES256"},
        {"AES-256 stored", "-mem=AES256 -mx=0"},
        {"AES-128 deflated", "-mem=AES128"},
        {"AES-192 stored", "-mem=AES192 -mx=0"},
    };
    std::string work = MakeScratchFolder();
    for (const SourceFile& file : SourceFiles()) WriteFileBytes(work + "/" + file.name, file.content);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string line = "cd '" + work + "' && rm -f out.zip && 7z a -tzip " + c.options +
                           " -psecret out.zip text.txt empty.txt noise.bin >/dev/null 2>&1";
        ASSERT_EQ(std::system(line.c_str()), 0);
        std::string zip = ReadFileBytes(work + "/out.zip");
        struct Attempt {
            std::string password;
            int code;
            std::string box;
        } attempts[] = {{"secret", 0, ""}, {"secreT", ABORT_FAILED, BAD_PASSWORD}, {"", ABORT_FAILED, NO_PASSWORD}};
        for (const Attempt& a : attempts) {
            SCOPED_TRACE(a.password);
            NextCase();
            UseImage(zip);
            SetPassword(a.password);
            EXPECT_EQ(Run(), a.code) << LastBoxText();
            EXPECT_EQ(LastBoxText(), a.box);
            for (const SourceFile& file : SourceFiles()) {
                if (a.code == 0) {
                    EXPECT_TRUE(ReadHost(std::string("Out/") + file.name) == file.content) << file.name;
                } else {
                    EXPECT_FALSE(HostExists(std::string("Out/") + file.name)) << file.name;
                }
            }
        }
    }
    std::system(("rm -rf '" + work + "'").c_str());
}

// Two AES entries, AE-2 stored and AE-1 deflated, and what each fault does.
TEST_P(AesWay, FaultsAreCaughtAndLeaveNoFileLookingWhole) {
    Entry first{"first.bin", zipw::Noise(3001, 3)};
    first.password = "secret";
    first.aesStrength = 3;
    Entry second{"second.txt", Text(9000)};
    second.method = 8;
    second.password = "secret";
    second.aesStrength = 1;
    second.aesVersion = 1;
    zipw::Archive archive = zipw::Build({first, second});
    size_t firstData = archive.dataOffsets[0];
    struct Case {
        const char* what;
        std::string password;
        std::string bytes;
        int code;
        std::string lead;      // of the one box
        bool firstExists;      // whole where the case extracts it or its code has vouched for it
    };
    auto flipped = [&](size_t at) {
        std::string bytes = archive.bytes;
        bytes[at] ^= 0x20;
        return bytes;
    };
    Entry badCrc = second;
    badCrc.crc = zipw::Crc32(second.data) ^ 1;
    Entry unknownStrength = first;
    unknownStrength.storedData = zipw::EncryptAes(first.data, "secret", 3);
    unknownStrength.aesStrength = 0;  // written by hand below
    unknownStrength.method = 99;
    unknownStrength.flags = 1;
    unknownStrength.extra = zipw::AesExtraField(2, 4, 0);
    const Case cases[] = {
        {"right password", "secret", archive.bytes, 0, "", true},
        {"wrong password", "Secret", archive.bytes, ABORT_FAILED, BAD_PASSWORD, false},
        {"a flipped salt byte", "secret", flipped(firstData + 3), ABORT_FAILED, BAD_PASSWORD, false},
        {"a flipped ciphertext byte", "secret", flipped(firstData + 18 + 1500), ABORT_FAILED, NOT_AUTHENTIC_LEAD, false},
        {"a flipped authentication byte", "secret", flipped(archive.dataEnds[0] - 1), ABORT_FAILED, NOT_AUTHENTIC_LEAD,
         false},
        {"a cut entry", "secret", archive.bytes.substr(0, firstData + 1000), ABORT_FAILED, ReadErrorText(READ_ERROR_FILL),
         false},
        {"AE-1 with a bad CRC", "secret", zipw::Build({first, badCrc}).bytes, ABORT_FAILED, BAD_CRC_LEAD, true},
        {"an unknown key strength", "secret", zipw::Build({unknownStrength}).bytes, ABORT_FAILED,
         "Unsupported compression method", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NextCase();
        UseImage(c.bytes);
        SetPassword(c.password);
        EXPECT_EQ(Run(), c.code);
        ASSERT_EQ(Boxes().size(), c.code == 0 ? 0u : 1u) << LastBoxText();
        // A wrong key that happens to pass the verifier (one in 65,536) is
        // caught by the authentication instead.
        bool slipped = c.lead == BAD_PASSWORD && LastBoxText().rfind(NOT_AUTHENTIC_LEAD, 0) == 0;
        if (c.code != 0 && !slipped) {
            EXPECT_EQ(LastBoxText().rfind(c.lead, 0), 0u) << LastBoxText();
        }
        EXPECT_EQ(HostExists("Out/first.bin"), c.firstExists);
        for (const std::string& name : OutNames()) EXPECT_FALSE(IsTemporaryName(name)) << name;
        if (c.code == 0 || c.lead == BAD_CRC_LEAD) {
            EXPECT_TRUE(ReadHost("Out/first.bin") == first.data);
        }
        if (c.code == 0) {
            EXPECT_TRUE(ReadHost("Out/second.txt") == second.data);
        }
        EXPECT_EQ(unzipState.outputFile, 0);
    }
}

// An AES entry's data takes the entry's name only once its authentication
// code has matched. The attack: ciphertext bytes changed (counter mode lets
// "amount=100" become "amount=999") and the packed size lengthened, so the
// run stops with a read error before the code is read. Every stop before the
// code (that read error, a full disk, a cancel, a refused rename) leaves no
// file under the entry's name, no temporary file, and an existing file of
// that name as it was, even with overwriting chosen.
TEST_P(AesWay, UnauthenticatedDataNeverTakesTheEntrysName) {
    std::string plain = "amount=100;" + Text(200000);
    Entry pay{"pay.txt", plain};
    pay.password = "secret";
    pay.aesStrength = 3;
    std::string sealed = zipw::EncryptAes(plain, "secret", 3);
    std::string altered = sealed;
    const size_t digits = 16 + 2 + 7;  // salt, verifier, "amount="
    for (size_t i = 0; i < 3; ++i) altered[digits + i] ^= plain[7 + i] ^ '9';
    Entry lengthened = pay;
    lengthened.storedData = altered;
    lengthened.compressedSize = static_cast<uint32_t>(altered.size() + 100000);
    Entry changed = pay;
    changed.storedData = altered;
    enum Stop { NONE, DISK_FULL, CANCEL, RENAME_REFUSED };
    struct Case {
        const char* what;
        Entry entry;
        Stop stop;
        int code;
        std::string lead;  // of the one box; "" when it unzips
    };
    const Case cases[] = {
        {"the lengthened entry", lengthened, NONE, ABORT_FAILED, ReadErrorText(READ_ERROR_FILL)},
        {"changed bytes", changed, NONE, ABORT_FAILED, NOT_AUTHENTIC_LEAD},
        {"a full disk", pay, DISK_FULL, ABORT_FAILED, "Error writing to C:\\Out\\pay.txt."},
        {"a cancel", pay, CANCEL, ABORT_FAILED, "Abort unzip operation?"},
        {"a refused rename", pay, RENAME_REFUSED, ABORT_FAILED, "Can't create output file: C:\\Out\\pay.txt"},
        {"the whole entry", pay, NONE, 0, ""},
    };
    for (bool existing : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (existing ? ", over an existing file" : ""));
            NextCase();
            if (existing) WriteHost("Out/pay.txt", "the old pay.txt");
            unzipState.overwriteWithoutPrompt = true;
            UseArchive(zipw::Build({c.entry, {"after.txt", "after"}}));
            SetPassword("secret");
            if (c.stop == DISK_FULL) NativeFailCall(NATIVE_OP_WRITE, 2, true);
            if (c.stop == RENAME_REFUSED) NativeFailCall(NATIVE_OP_MOVE, 1);
            if (c.stop == CANCEL) {
                // A click on the dialog after the first write, and Yes to the question.
                NativeSetPumpHook([](int) {
                    if (NativeCallCount(NATIVE_OP_WRITE) == 1) PostMessageA(nullptr, WM_LBUTTONDOWN, 0, 0);
                });
                NativeQueueAnswer(IDYES);
            }
            EXPECT_EQ(Run(), c.code);
            ASSERT_EQ(Boxes().size(), c.code == 0 ? 0u : 1u) << LastBoxText();
            if (c.code != 0) {
                EXPECT_EQ(LastBoxText().rfind(c.lead, 0), 0u) << LastBoxText();
            }
            std::vector<std::string> expected;
            if (c.code == 0) {
                expected = {"after.txt", "pay.txt"};
            } else if (existing) {
                expected = {"pay.txt"};
            }
            EXPECT_EQ(OutNames(), expected);
            if (c.code == 0) {
                EXPECT_TRUE(ReadHost("Out/pay.txt") == plain);
            } else if (existing) {
                EXPECT_EQ(ReadHost("Out/pay.txt"), "the old pay.txt");
            }
            EXPECT_EQ(NativeOpenFileCount(), 1);  // the image
        }
    }
}

// A process killed in the middle of an AES entry leaves its data under the
// temporary name only, never under the entry's.
TEST_P(AesWay, AKilledRunLeavesOnlyTheTemporaryName) {
    Entry big{"big.bin", zipw::Noise(1 << 20, 4)};
    big.password = "secret";
    big.aesStrength = 1;
    UseArchive(zipw::Build({big}));
    SetPassword("secret");
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        NativeSetPumpHook([](int) {
            if (NativeCallCount(NATIVE_OP_WRITE) == 4) raise(SIGKILL);
        });
        RunExtraction();
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    std::vector<std::string> names = OutNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(IsTemporaryName(names[0])) << names[0];
    EXPECT_EQ(ReadHost("Out/" + names[0]).size(), 4u * IO_UNIT);
}

// The Unzip command's order: the prompt, then the extraction.
TEST_P(AesWay, ThePasswordTypedIntoThePromptOpensAnAesEntry) {
    Entry secret{"secret.txt", Text(5000)};
    secret.method = 8;
    secret.password = "Open sesame";
    secret.aesStrength = 3;
    UseArchive(zipw::Build({secret}));
    unzipState.entryEncrypted = true;  // as the launch sets it for an archive built to ask
    NativeQueueDialogEvent(NativeTypeText(IDC_PASSWORD, "Open sesame"));
    NativeQueueDialogEvent(NativeCommand(IDOK));
    ASSERT_TRUE(AskPassword(nullptr));
    EXPECT_EQ(RunExtraction(), 0) << LastBoxText();
    EXPECT_TRUE(ReadHost("Out/secret.txt") == secret.data);
}

}  // namespace
