/*
 * Builds a self-extracting image, or a plain ZIP archive, from folders and files. CheckedSources
 * settles the pack options, the password, the source entries and the stored run command.
 * WriteFolderImage then lets BuildImageHead choose where the archive starts, packs the archive
 * straight to that offset in a temporary file, pads the last section, writes the head at the front
 * and fills in the PE checksum when the head asks for one. WriteFolderArchive packs the same
 * entries from offset 0 with no head. Both go through TemporaryFile, which renames onto the output
 * only on Commit and shares one process-wide path with the signal handler.
 */
#include "image/folder_image.h"
#include "image/run_command.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "archive/archive_writer.h"
#include "command_line/password_input.h"
#include "common/file_io.h"
#include "common/progress_line.h"
#include "archive/method_names.h"
#include "common/build_failure.h"
#include "image/self_extractor.h"
#include "launch/sfx_config.h"

namespace {

// The temporary file is removed on every failure, and on an interrupt too.
char interruptedPath[4096];

// Removes the half-written file, then restores the default action and raises the signal again, so
// the process still ends the way that signal normally ends it. The handler reads the plain array
// rather than a std::string.
void RemoveOnSignal(int signal)
{
    // An empty path means no temporary file is in progress, either because none was opened yet or
    // because it was already committed or removed.
    if (interruptedPath[0] != '\0')
        unlink(interruptedPath);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// A file written under the output's name plus ".sfxbuild-tmp". It replaces the output only through
// Commit; any other end removes it. Only one can be live at a time, since all instances share the
// single interruptedPath.
struct TemporaryFile {
    std::string path;
    std::string finalPath;
    std::FILE* file = nullptr;

    explicit TemporaryFile(const std::string& target) : path(target + ".sfxbuild-tmp"), finalPath(target)
    {
        // The path, with its NUL, must fit the fixed signal-time buffer, so a longer name is
        // refused before anything is created.
        if (path.size() >= sizeof interruptedPath)
            FailUsage("the output's path '" + target + "' is too long");
        std::memcpy(interruptedPath, path.c_str(), path.size() + 1);
        // The handlers go in before the file is opened, so an interrupt that comes just after
        // creation still finds the path to remove.
        std::signal(SIGINT, RemoveOnSignal);
        std::signal(SIGTERM, RemoveOnSignal);
        std::signal(SIGHUP, RemoveOnSignal);
        file = std::fopen(path.c_str(), "w+b");
        if (!file) {
            // Cleared here because the destructor does not run for an object whose construction
            // did not finish, and a later signal must not unlink a path that was never opened.
            interruptedPath[0] = '\0';
            FailOutput(finalPath, errno);
        }
    }
    // Closes, then renames onto the final name. On either failure the temporary file is removed
    // and the error reported is the one from the close or rename, saved before remove can change
    // errno. The file pointer is nulled first so the destructor never closes it twice.
    void Commit()
    {
        bool closed = std::fclose(file) == 0;
        file = nullptr;
        if (!closed || std::rename(path.c_str(), finalPath.c_str()) != 0) {
            int error = errno;
            std::remove(path.c_str());
            FailOutput(finalPath, error);
        }
        interruptedPath[0] = '\0';
    }
    // Only an uncommitted file is still open here (for example when a failure unwinds past it), so
    // only that case deletes the file from disk.
    ~TemporaryFile()
    {
        if (file) {
            std::fclose(file);
            std::remove(path.c_str());
        }
        interruptedPath[0] = '\0';
    }
};

// What CheckedSources hands to both writers: the collected entries, the options they are packed
// with, and a copy of the build options that may have gained flags and a stored run command.
struct CheckedInput {
    std::vector<SourceEntry> entries;
    PackOptions pack;
    BuildOptions options;   // with the password flag when entries are encrypted
};

// The stub refuses an output path over 259 characters. Only the default
// folder is known here (the user may pick a shorter one), so this warns.
void WarnOfLongPaths(const std::vector<SourceEntry>& entries, const std::string& folder)
{
    // Example: a default folder of 200 characters and an entry name of 60 give 200 + 1 + 60 = 261
    // > 259, so a warning is printed. Only the first offending entry is named.
    const size_t longestPath = 259;
    if (folder.empty())
        return;
    for (const SourceEntry& e : entries)
        if (folder.size() + 1 + e.name.size() > longestPath) {
            Warn("unzipped into the default folder, '" + e.name + "' would have a path of more than " +
                 std::to_string(longestPath) + " characters, which the self-extractor refuses");
            return;
        }
}

// Folders are never encrypted. A file is encrypted when it is marked for encryption and a password
// exists, or when it is copied raw from an input archive that already holds it encrypted.
bool IsEncrypted(const SourceEntry& e, const PackOptions& pack)
{
    return !e.folder && ((e.encrypt && pack.password) || (e.raw && e.raw->encrypted));
}

// Without the flag the stub meets an encrypted entry with no password and
// refuses it, so such an image could never unzip that entry.
void AskPasswordWhenNeeded(CheckedInput& input)
{
    // Nothing is done when the user turned the question off or already set it. Otherwise the first
    // encrypted entry sets the flag and is named in the notice.
    BuildOptions& o = input.options;
    if (o.noAskPassword || (o.flags & SFX_ASK_PASSWORD))
        return;
    for (const SourceEntry& e : input.entries)
        if (IsEncrypted(e, input.pack)) {
            o.flags |= SFX_ASK_PASSWORD;
            Notice("encrypted entries (" + e.name + " is one): --ask-password set, so that the image asks for the password");
            return;
        }
}

// The password comes first: encrypted input needs it before it can be read.
CheckedInput CheckedSources(const BuildOptions& o)
{
    CheckedInput input;
    input.options = o;
    PackOptions& pack = input.pack;
    // With no --method the archive uses Deflate. Store gets level 0 whatever level was given.
    pack.method = o.method.value_or(PackMethod::DEFLATE);
    pack.level = pack.method == PackMethod::STORE ? 0 : o.level;
    pack.fixedTime = o.fixedTime;
    pack.legacyEncryption = o.legacyEncryption;
    pack.progress = ProgressWanted(o.quiet);
    pack.progressAtOnce = o.progressAtOnce;
    if (o.verbose)
        pack.onEntry = [](const SourceEntry& e, uint16_t method, uint64_t packedSize) {
            std::printf("  %-8s %12llu -> %12llu  %s\n", e.folder ? "folder" : MethodName(method).c_str(),
                        static_cast<unsigned long long>(e.size), static_cast<unsigned long long>(packedSize),
                        e.name.c_str());
        };
    // A password file takes precedence over asking on the terminal.
    if (!o.passwordFile.empty())
        pack.password = ReadPasswordFile(o.passwordFile);
    else if (o.passwordFromTerminal)
        pack.password = AskPasswordOnTerminal();
    SourceOptions sources{o.prefix, o.followSymlinks, pack.password, pack.password.has_value(), {}};
    sources.maxUnpacked = o.maxUnpacked;
    sources.maxRatio = o.maxRatio;
    // With --method every entry of an input archive goes to that method:
    // only entries in it already are copied.
    if (o.method)
        sources.rawMethods = {ZipMethodOf(pack.method)};
    // The on-demand prompt is offered only when stdin is a terminal. The password it reads is also
    // kept in pack, so the same password later encrypts the output.
    if (isatty(STDIN_FILENO))
        sources.askPassword = [&pack]() {
            pack.password = AskPasswordOnTerminal();
            return pack.password;
        };
    // The run command is resolved only after collection, because it must match a name the archive
    // will actually hold.
    input.entries = CollectSources(o.sources, sources, &pack.comment);
    WarnOfLongPaths(input.entries, o.text.folder);
    AskPasswordWhenNeeded(input);
    if (o.runCommand) {
        std::vector<ArchiveName> names;
        // Every name is marked UTF-8, since the builder itself writes these entries.
        for (const SourceEntry& e : input.entries)
            names.push_back({e.name, e.folder, true});
        input.options.text.reserved = StoredRunCommand(*o.runCommand, names);
    }
    return input;
}

// Seeks and writes in one step; a short write counts as a failure, just like a failed seek.
void WriteAt(std::FILE* file, uint64_t offset, const uint8_t* data, size_t length)
{
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0 || std::fwrite(data, 1, length, file) != length)
        FailIo(std::string("cannot write the image: ") + std::strerror(errno));
}

// The PE checksum of a file on disk: 16-bit words added with the carries
// folded back in, then the file's length (the field itself must be zero).
uint32_t FileChecksum(std::FILE* file, uint64_t length)
{
    // The data must be flushed before it is read back through the same stream, and reading starts
    // at offset 0.
    if (std::fflush(file) != 0 || fseeko(file, 0, SEEK_SET) != 0)
        FailIo(std::string("cannot read the image back: ") + std::strerror(errno));
    Bytes piece(PACK_PIECE_SIZE);
    uint64_t sum = 0, read = 0;
    // Little-endian 16-bit words. An odd last byte counts as a word with a zero high byte.
    // Example: the bytes 01 02 03 give 0x0201 + 0x0003 = 0x0204, and with a length of 3 the result
    // is 0x0207.
    while (size_t got = std::fread(piece.data(), 1, piece.size(), file)) {
        for (size_t i = 0; i < got; i += 2)
            sum += piece[i] | (i + 1 < got ? piece[i + 1] << 8 : 0);
        // Folded after every piece so the running total stays small however large the file is.
        sum = (sum & 0xFFFF) + (sum >> 16);
        read += got;
    }
    if (read != length)
        FailIo("cannot read the image back");
    // Two folds are needed because the first may carry again. Example: 0x1FFFF folds to 0xFFFF + 1
    // = 0x10000, and then to 0x0001.
    sum = (sum & 0xFFFF) + (sum >> 16);
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + length);
}

}  // namespace

PackedSources WriteFolderImage(const BuildOptions& o)
{
    CheckedInput input = CheckedSources(o);
    std::unique_ptr<TemporaryFile> output;
    PackedSources packed;
    // The callback receives the archive's offset only once the head's layout is settled, so the
    // temporary file is created only when the head's checks have passed.
    ImageHead head = BuildImageHead(input.options, [&](uint32_t archiveStart) {
        output.reset(new TemporaryFile(o.outPath));
        // The archive is written at its final offset first, leaving room in front for the head,
        // which is written afterwards.
        if (fseeko(output->file, archiveStart, SEEK_SET) != 0)
            FailIo(std::string("cannot write the image: ") + std::strerror(errno));
        WrittenArchive archive = WriteArchive(output->file, archiveStart, input.entries, input.pack);
        packed = PackedSources{0, input.entries.size(), archive.totalSize, archive.size};
        // The sizes returned here are the ones the head records about the archive.
        return StreamedArchive{static_cast<uint32_t>(archive.size), archive.endRecordOffset, archive.totalSize};
    });
    // The padding of the last section, then the head in front.
    if (fseeko(output->file, 0, SEEK_END) != 0)
        FailIo(std::string("cannot write the image: ") + std::strerror(errno));
    uint64_t archiveEnd = static_cast<uint64_t>(ftello(output->file));
    // Pads from the archive's end up to the image size the head declared, so the file's length
    // matches the last section.
    Bytes padding(head.imageSize - archiveEnd, 0);
    WriteAt(output->file, archiveEnd, padding.data(), padding.size());
    // A nonzero checksum field in the head means a checksum is wanted. The field is zeroed before
    // the head is written because the checksum is computed over the file with that field set to
    // zero.
    bool checksummed = GetU32(&head.bytes[head.checksumAt]) != 0;
    PutU32(&head.bytes[head.checksumAt], 0);
    WriteAt(output->file, 0, head.bytes.data(), head.bytes.size());
    if (checksummed) {
        uint8_t field[4];
        PutU32(field, FileChecksum(output->file, head.imageSize));
        WriteAt(output->file, head.checksumAt, field, sizeof field);
    }
    // Only a fully written image, with its checksum in place, takes the output's name.
    output->Commit();
    packed.imageSize = head.imageSize;
    return packed;
}

// The same entries as for an image, but written from offset 0 with no head, so the result is a
// plain ZIP archive.
PackedSources WriteFolderArchive(const BuildOptions& o, const std::string& path)
{
    CheckedInput input = CheckedSources(o);
    TemporaryFile output(path);
    WrittenArchive archive = WriteArchive(output.file, 0, input.entries, input.pack);
    output.Commit();
    return PackedSources{0, input.entries.size(), archive.totalSize, archive.size};
}
