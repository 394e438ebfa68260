/*
 * Helpers for tests that build images. SyntheticStub makes a minimal PE stub in memory, and the
 * path functions choose the builder and the stub. MakeScratchFolder creates folders that are
 * removed at exit, and other helpers read and write whole files. BuildImage writes a zip into a
 * fresh scratch folder, spawns the builder on it, and reads back the image and the builder's
 * stderr. StubImagePath prefers SFX_STUB, then a built stub holding the config marker, then the
 * synthetic stub, and caches its choice for the rest of the process.
 */
#include "support/image_builder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so that the builder inherits the test program's environment.
extern char** environ;

namespace {

// Stores a little-endian 16-bit value; the string must already be long enough, since nothing here
// grows it.
void Put16(std::string& s, size_t at, uint32_t v)
{
    s[at] = static_cast<char>(v);
    s[at + 1] = static_cast<char>(v >> 8);
}

void Put32(std::string& s, size_t at, uint32_t v)
{
    Put16(s, at, v & 0xFFFF);
    Put16(s, at + 2, v >> 16);
}

// Only the marker's 8 bytes are used, never the terminating NUL that sizeof would count.
const char CONFIG_MARKER[] = "RDQ\x01sfx\x02";

bool HasConfigBlock(const std::string& path)
{
    // Reads the whole file and looks for the 8-byte marker anywhere in it.
    return FileExists(path) && ReadFileBytes(path).find(std::string(CONFIG_MARKER, 8)) != std::string::npos;
}

// Fills one 40-byte section header: the name copied up to its strlen (the rest stays zero from the
// buffer), VirtualSize at 8, VirtualAddress at 12, a fixed 0x200 SizeOfRawData at 16,
// PointerToRawData at 20, and Characteristics at 36.
void PutSection(std::string& pe, size_t at, const char* name, uint32_t virtualSize, uint32_t address,
                uint32_t rawPointer, uint32_t characteristics)
{
    std::memcpy(&pe[at], name, std::strlen(name));
    Put32(pe, at + 8, virtualSize);
    Put32(pe, at + 12, address);
    Put32(pe, at + 16, 0x200);
    Put32(pe, at + 20, rawPointer);
    Put32(pe, at + 36, characteristics);
}

}  // namespace

std::string SyntheticStub(bool pe32Plus)
{
    // The DOS header's e_lfanew at offset 60 points to the PE signature at 0x80; the optional
    // header follows the 4-byte signature and the 20-byte COFF header.
    const size_t peAt = 0x80, optionalAt = peAt + 24;
    // The optional header is 224 bytes in PE32 and 240 in PE32+, with 16 data directories in both.
    const uint32_t optionalSize = pe32Plus ? 240 : 224;
    // 0x600 bytes: 0x200 of headers, then .text at raw 0x200 and .data at raw 0x400, 0x200 bytes
    // each.
    std::string pe(0x600, '\0');
    pe[0] = 'M';
    pe[1] = 'Z';
    Put32(pe, 60, peAt);
    std::memcpy(&pe[peAt], "PE\0\0", 4);
    Put16(pe, peAt + 4, pe32Plus ? 0x8664 : 0x14C);
    Put16(pe, peAt + 6, 2);
    Put16(pe, peAt + 20, optionalSize);
    Put16(pe, peAt + 22, pe32Plus ? 0x0022 : 0x0102);
    // The optional header's magic tells PE32 from PE32+.
    Put16(pe, optionalAt, pe32Plus ? 0x20B : 0x10B);
    Put32(pe, optionalAt + 4, 0x200);      // SizeOfCode
    Put32(pe, optionalAt + 8, 0x200);      // SizeOfInitializedData
    Put32(pe, optionalAt + 16, 0x1000);    // AddressOfEntryPoint
    Put32(pe, optionalAt + 20, 0x1000);    // BaseOfCode
    if (pe32Plus) {
        Put32(pe, optionalAt + 28, 0x1);   // ImageBase 0x140000000
    } else {
        // In PE32, BaseOfData sits at 24 and matches .data's address of 0x2000; the 4-byte
        // ImageBase follows at 28.
        Put32(pe, optionalAt + 24, 0x2000);
        Put32(pe, optionalAt + 28, 0x400000);
    }
    Put32(pe, optionalAt + 32, 0x1000);    // SectionAlignment
    Put32(pe, optionalAt + 36, 0x200);     // FileAlignment
    Put16(pe, optionalAt + 40, 4);         // OS version 4.0
    Put16(pe, optionalAt + 48, 4);         // subsystem version 4.0
    Put32(pe, optionalAt + 56, 0x3000);    // SizeOfImage
    Put32(pe, optionalAt + 60, 0x200);     // SizeOfHeaders
    Put16(pe, optionalAt + 68, 2);         // GUI
    // The stack and heap reserve and commit sizes start at 72 and are 4 bytes each in PE32, 8 in
    // PE32+, so they land at 72/76/80/84 or 72/80/88/96.
    size_t sizesAt = optionalAt + 72, step = pe32Plus ? 8 : 4;
    const uint32_t sizes[4] = {0x100000, 0x1000, 0x100000, 0x1000};
    for (int i = 0; i < 4; ++i)
        Put32(pe, sizesAt + i * step, sizes[i]);
    Put32(pe, optionalAt + (pe32Plus ? 108 : 92), 16);  // NumberOfRvaAndSizes
    // The section table starts right after the optional header, at the size written into the COFF
    // header.
    size_t table = optionalAt + optionalSize;
    PutSection(pe, table, ".text", 0x10, 0x1000, 0x200, 0x60000020);
    PutSection(pe, table + 40, ".data", 0x100, 0x2000, 0x400, 0xC0000040);
    // The entry point, 0x1000, maps to raw offset 0x200 in .text, where this single byte sits.
    pe[0x200] = static_cast<char>(0xC3);   // ret
    // The marker goes at raw 0x410, inside .data, so the synthetic stub also passes
    // HasConfigBlock.
    std::memcpy(&pe[0x410], CONFIG_MARKER, 8);
    return pe;
}

std::string SfxbuildPath()
{
    // The environment overrides the path compiled in; with neither, the result is empty.
    if (const char* path = std::getenv("SFXBUILD_PATH"))
        return path;
#ifdef SFXBUILD_PATH
    return SFXBUILD_PATH;
#else
    return "";
#endif
}

std::string StubImagePath()
{
    // Once chosen, the path is returned on every later call, even if SFX_STUB changes afterwards.
    static std::string chosen;
    if (!chosen.empty())
        return chosen;
    if (const char* path = std::getenv("SFX_STUB"))
        return chosen = path;
#ifdef SFX_SOURCE_DIR
    // win32 is tried before win64, and a built stub counts only if it holds the config marker.
    for (const char* config : {"win32", "win64"}) {
        std::string path = std::string(SFX_SOURCE_DIR) + "/build/" + config + "/sfxstub.exe";
        if (HasConfigBlock(path))
            return chosen = path;
    }
#endif
    // The fallback writes SyntheticStub with its default argument into a new scratch folder.
    chosen = MakeScratchFolder() + "/synthetic-stub.exe";
    WriteFileBytes(chosen, SyntheticStub());
    return chosen;
}

namespace {

std::vector<std::string>& ScratchFolders()
{
    static std::vector<std::string> folders;
    return folders;
}

// nftw callback: remove deletes files and empty folders, and a non-zero return stops the walk.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

// Scratch folders go when the test program ends, unless SFX_KEEP_SCRATCH
// asks to keep them for a look.
void RemoveScratchFolders()
{
    // Any value of SFX_KEEP_SCRATCH, even an empty one, keeps the folders.
    if (std::getenv("SFX_KEEP_SCRATCH"))
        return;
    for (const std::string& folder : ScratchFolders())
        nftw(folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

std::string MakeScratchFolder()
{
    // The exit handler is registered on the first call, while no folder has been recorded yet.
    if (ScratchFolders().empty())
        std::atexit(RemoveScratchFolders);
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR is treated like an unset one.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/sfxtest-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
    // pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // On failure the result is an empty path and nothing is recorded.
    if (!mkdtemp(name.data()))
        return "";
    ScratchFolders().push_back(name.data());
    return name.data();
}

std::string ReadFileBytes(const std::string& path)
{
    std::string bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    // A missing or unreadable file gives an empty string, the same as an empty file.
    if (!file)
        return bytes;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.append(chunk, got);
    std::fclose(file);
    return bytes;
}

void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    // If the file cannot be opened, nothing is written and no error is reported.
    if (!file)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

bool FileExists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

BuiltImage BuildImage(const std::string& zip, const std::vector<std::string>& options,
                      const std::string& stubPath, bool repack)
{
    BuiltImage built;
    built.folder = MakeScratchFolder();
    std::string archive = built.folder + "/archive.zip";
    std::string messages = built.folder + "/sfxbuild.log";
    WriteFileBytes(archive, zip);
    std::string output = built.folder + "/SETUP.EXE";
    bool spanned = false;
    for (const std::string& option : options)
        spanned = spanned || option == "--span";
    // With --span the image to read back is the first disk's, in a disk1 folder.
    built.imagePath = spanned ? built.folder + "/disk1/SETUP.EXE" : output;

    std::vector<std::string> args{SfxbuildPath()};
    bool unchecked = false;
    for (const std::string& option : options)
        unchecked = unchecked || option == "--unchecked";
    // --as-written is added before the caller's options unless a repack was asked for or
    // --unchecked is among them.
    if (!repack && !unchecked)
        args.push_back("--as-written");
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("--stub");
    args.push_back(stubPath.empty() ? StubImagePath() : stubPath);
    args.push_back(archive);
    args.push_back(output);
    std::vector<char*> argv;
    // argv points into the strings in args, so args must outlive the posix_spawn call.
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The builder's stdout is discarded, and its stderr goes to sfxbuild.log.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child;
    int status = 0;
    // If the spawn fails or the child does not exit normally, exitCode keeps whatever BuiltImage
    // starts with.
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
        waitpid(child, &status, 0) == child && WIFEXITED(status))
        built.exitCode = WEXITSTATUS(status);
    posix_spawn_file_actions_destroy(&actions);
    built.messages = ReadFileBytes(messages);
    // The image is read only after a zero exit code; otherwise only the messages are filled in.
    if (built.exitCode == 0)
        built.image = ReadFileBytes(built.imagePath);
    return built;
}
