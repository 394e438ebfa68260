#include "sources/archive_source.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <libdeflate.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/aes_encryption.h"
#include "archive/lzma_encoding.h"
#include "archive/method_names.h"
#include "archive/zip_cipher.h"
#include "common/build_failure.h"
#include "sources/zip_archive.h"
#include "sources/zip_directory.h"

namespace {

enum ZipEntryFlags : uint16_t {
    ZIP_FLAG_ENCRYPTED = 0x1,
    ZIP_FLAG_METHOD_BIT_1 = 0x2,
    ZIP_FLAG_DESCRIPTOR = 0x8,
    ZIP_FLAG_STRONG_ENCRYPTION = 0x40,
    ZIP_FLAG_UTF8 = 0x800,
    ZIP_METHOD_STORED = 0,
    ZIP_METHOD_DEFLATED = 8,
    ZIP_HOST_UNIX = 3,
    ZIP_EXTRA_UNICODE_PATH = 0x7075,
};

// Archives by name; a .jar or .docx is a ZIP archive too, but one to ship
// as a file.
const char* const ARCHIVE_ENDINGS[] = {".zip",    ".tar",     ".tgz",   ".tar.gz",  ".tbz2",     ".tar.bz2",
                                       ".txz",    ".tar.xz",  ".tzst",  ".tar.zst", ".tar.lz",   ".tar.lzma",
                                       ".7z",     ".cpio",    ".iso"};

std::string InArchive(const std::string& name, const std::string& path)
{
    return "'" + name + "' in '" + path + "'";
}

bool EndsWithNoCase(const std::string& text, const std::string& ending)
{
    if (text.size() < ending.size())
        return false;
    for (size_t i = 0; i < ending.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - ending.size() + i])) != ending[i])
            return false;
    return true;
}

// Files unpacked for transcoding live here until the builder ends.
struct ScratchFolder {
    std::string path;
    std::vector<std::string> files;

    ~ScratchFolder()
    {
        for (const std::string& file : files)
            unlink(file.c_str());
        if (!path.empty())
            rmdir(path.c_str());
    }
    std::string NewFile()
    {
        if (path.empty()) {
            const char* folder = std::getenv("TMPDIR");
            std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/sfxbuild-XXXXXX";
            if (!mkdtemp(&pattern[0]))
                FailIo("cannot create a scratch folder in '" + pattern + "': " + std::strerror(errno));
            path = pattern;
        }
        files.push_back(path + "/" + std::to_string(files.size()));
        return files.back();
    }
};

ScratchFolder scratch;

bool IsPlainAscii(const std::string& text)
{
    for (char c : text)
        if (static_cast<uint8_t>(c) >= 0x80)
            return false;
    return true;
}

// Without the UTF-8 flag a ZIP name is in code page 437.
std::string FromCodePage437(const std::string& name)
{
    iconv_t convert = iconv_open("UTF-8", "CP437");
    if (convert == reinterpret_cast<iconv_t>(-1))
        return name;
    std::string in = name, out(name.size() * 4, '\0');
    char *from = &in[0], *to = &out[0];
    size_t left = in.size(), room = out.size();
    size_t done = iconv(convert, &from, &left, &to, &room);
    iconv_close(convert);
    if (done == static_cast<size_t>(-1))
        return name;
    out.resize(out.size() - room);
    return out;
}

// The name as a reader shows it, in UTF-8 with '/' between folders: the
// Unicode path field wins when it was written for these very bytes.
std::string DecodedName(const DirectoryEntry& e)
{
    std::string name = e.name;
    if (!(e.flags & ZIP_FLAG_UTF8) && !IsPlainAscii(name)) {
        std::optional<Bytes> unicode = FindExtraBlock(e.extra, ZIP_EXTRA_UNICODE_PATH);
        uint32_t crc = libdeflate_crc32(0, e.name.data(), e.name.size());
        if (unicode && unicode->size() > 5 && (*unicode)[0] == 1 && GetU32(unicode->data() + 1) == crc)
            name.assign(unicode->begin() + 5, unicode->end());
        else
            name = FromCodePage437(name);
    }
    for (char& c : name)
        if (c == '\\')
            c = '/';
    while (name.compare(0, 2, "./") == 0)
        name.erase(0, 2);
    return name;
}

// What zip read from a pipe (zip - <file) carries a pipe's mode; readers
// make a file of it, as they do of an entry that gives no type.
bool IsSpecialFile(uint32_t type)
{
    return type != 0 && type != 0100000 && type != 040000 && type != 010000;
}

std::string SpecialFileProblem(uint32_t type)
{
    if (type == 0120000)
        return "is a symbolic link";
    return "is a device or another special file";
}

// An AES entry kept as it stands: a known key strength around a method
// the image keeps.
std::optional<AesField> KeptAes(const DirectoryEntry& e, const SourceOptions& options)
{
    if (e.method != ZIP_METHOD_AES || !(e.flags & ZIP_FLAG_ENCRYPTED) || (e.flags & ZIP_FLAG_STRONG_ENCRYPTION))
        return std::nullopt;
    std::optional<AesField> field = ReadAesField(e.extra);
    if (!field || AesSaltSize(field->strength) == 0 ||
        std::find(options.rawMethods.begin(), options.rawMethods.end(), field->realMethod) == options.rawMethods.end())
        return std::nullopt;
    return field;
}

// Data in a method the image keeps (those the stub reads, unless --method
// names one), in the clear, under the traditional cipher or under AES, is
// copied; everything else is unpacked and packed again.
bool KeptRaw(const DirectoryEntry& e, const SourceOptions& options)
{
    if (KeptAes(e, options))
        return true;
    bool method = std::find(options.rawMethods.begin(), options.rawMethods.end(), e.method) != options.rawMethods.end();
    return method && !(e.flags & ZIP_FLAG_STRONG_ENCRYPTION);
}

// The AES field as the entry's extra field holds it, id and size included.
Bytes AesFieldBytes(const DirectoryEntry& e)
{
    std::optional<Bytes> data = FindExtraBlock(e.extra, AES_EXTRA_ID);
    Bytes field;
    AppendU16(field, AES_EXTRA_ID);
    AppendU16(field, static_cast<uint16_t>(data->size()));
    field.insert(field.end(), data->begin(), data->end());
    return field;
}

// The entry's first bytes, deciphered with the password when it is
// encrypted (the encryption header then comes first); empty when they
// cannot be read.
Bytes DataStart(const std::string& path, const DirectoryEntry& e, size_t length, const std::string* password)
{
    size_t header = password ? ZIP_ENCRYPTION_HEADER_SIZE : 0;
    Bytes bytes(header + length);
    if (e.compressedSize < bytes.size())
        return {};
    int fd = open(path.c_str(), O_RDONLY);
    bool read = fd >= 0 && pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(e.dataOffset)) ==
                               static_cast<ssize_t>(bytes.size());
    if (fd >= 0)
        close(fd);
    if (!read)
        return {};
    if (password) {
        ZipCipher cipher = StartCipher(*password);
        DecryptBytes(cipher, bytes.data(), bytes.size());
    }
    return bytes;
}

bool PasswordOpens(const std::string& path, const DirectoryEntry& e, const std::string& password)
{
    std::optional<AesField> aes = e.method == ZIP_METHOD_AES ? ReadAesField(e.extra) : std::nullopt;
    if (aes) {
        // The salt and the verifier, checked as the image checks them.
        const AesField field = *aes;
        size_t size = AesSaltSize(field.strength) + size_t(AES_VERIFIER_SIZE);
        Bytes start = size > AES_VERIFIER_SIZE ? DataStart(path, e, size, nullptr) : Bytes();
        return !start.empty() && AesEntryDecryptor(password, field.strength, start.data()).PasswordMatches();
    }
    Bytes header = DataStart(path, e, 0, &password);
    if (header.empty())
        return false;
    uint8_t expected = e.flags & ZIP_FLAG_DESCRIPTOR ? static_cast<uint8_t>(e.time >> 8) : static_cast<uint8_t>(e.crc >> 24);
    return header[ZIP_ENCRYPTION_HEADER_SIZE - 1] == expected;
}

// An LZMA entry the stub would refuse (a dictionary over what it allocates,
// properties out of range) is unpacked and packed again instead; "" when it
// can be copied. Encrypted without the password it cannot be looked into.
std::string LzmaCopyProblem(const std::string& path, const DirectoryEntry& e,
                            const std::optional<std::string>& password)
{
    bool encrypted = (e.flags & ZIP_FLAG_ENCRYPTED) != 0;
    std::optional<AesField> aes = e.method == ZIP_METHOD_AES ? ReadAesField(e.extra) : std::nullopt;
    if (aes && aes->realMethod == ZIP_METHOD_LZMA && password) {
        // The LZMA header follows the salt and the verifier, enciphered.
        const AesField field = *aes;
        size_t skip = AesSaltSize(field.strength) + size_t(AES_VERIFIER_SIZE);
        Bytes start = skip > AES_VERIFIER_SIZE ? DataStart(path, e, skip + LZMA_ZIP_HEADER_SIZE, nullptr) : Bytes();
        if (start.empty())
            return "";
        AesEntryDecryptor decryptor(*password, field.strength, start.data());
        decryptor.Decrypt(start.data() + skip, LZMA_ZIP_HEADER_SIZE);
        return LzmaHeaderProblem(start.data() + skip, LZMA_ZIP_HEADER_SIZE);
    }
    if (e.method != ZIP_METHOD_LZMA || (encrypted && !password))
        return "";
    Bytes start = DataStart(path, e, LZMA_ZIP_HEADER_SIZE, encrypted ? &*password : nullptr);
    if (encrypted && !start.empty())
        start.erase(start.begin(), start.begin() + ZIP_ENCRYPTION_HEADER_SIZE);
    return LzmaHeaderProblem(start.data(), start.size());
}

const std::optional<std::string>& Password(ArchiveReading& reading)
{
    if (!reading.password && !reading.asked && reading.options.askPassword) {
        reading.asked = true;
        reading.password = reading.options.askPassword();
    }
    return reading.password;
}

std::string NeedsPasswordProblem(const std::string& name, const std::string& path)
{
    return InArchive(name, path) + " is encrypted: give its password with --password-file FILE (or --password)";
}

std::string SizeText(uint64_t bytes)
{
    const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    uint64_t whole = bytes;
    while (unit < 4 && whole >= 1024 && whole % 1024 == 0) {
        whole /= 1024;
        ++unit;
    }
    return std::to_string(whole) + " " + units[unit];
}

// Counts `more` bytes for the archive; the refusal when that passes a limit,
// naming the archive and the limit, or "".
std::string CountUnpacked(ArchiveReading& reading, PendingArchive& archive, uint64_t more)
{
    const SourceOptions& o = reading.options;
    archive.unpacked += more;
    reading.unpacked += more;
    if (reading.unpacked > o.maxUnpacked)
        return "'" + archive.path + "' would take the archives unpacked past " + SizeText(o.maxUnpacked) +
               " of scratch space, the limit (--max-unpacked SIZE raises it)";
    if (archive.unpacked > RATIO_FLOOR && archive.unpacked / o.maxRatio >= std::max<uint64_t>(archive.size, 1))
        return "'" + archive.path + "' would unpack to more than " + std::to_string(o.maxRatio) +
               " times its own size of " + std::to_string(archive.size) +
               " bytes, the limit on an archive's expansion (--max-ratio N raises it)";
    return "";
}

// An encrypted ZIP entry the image does not keep as it stands must be
// unpacked here; --ask-password would not help, as only the image asks.
std::string NeedsPasswordProblem(const std::string& name, const std::string& path, const DirectoryEntry& d)
{
    std::optional<AesField> aes = d.method == ZIP_METHOD_AES ? ReadAesField(d.extra) : std::nullopt;
    std::string method = MethodName(aes ? aes->realMethod : d.method);
    return InArchive(name, path) + " is encrypted, and its " + method +
           " data is unpacked and packed again here: give its password with --password-file FILE (or --password)";
}

// Unpacks the current entry's data into a scratch file; "" or the failure.
// Sparse files come in blocks with holes between them, and may end in a
// hole: the offset at the end is the file's full size.
std::string UnpackData(archive* a, SourceEntry& e, ArchiveReading& reading, PendingArchive& pending)
{
    e.hostPath = scratch.NewFile();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(e.hostPath.c_str(), "wb"), std::fclose);
    if (!out)
        FailIo("cannot create '" + e.hostPath + "': " + std::strerror(errno));
    const void* block;
    size_t size;
    la_int64_t offset;
    uint64_t end = 0;
    int rc;
    while ((rc = archive_read_data_block(a, &block, &size, &offset)) == ARCHIVE_OK || rc == ARCHIVE_EOF) {
        uint64_t reached = static_cast<uint64_t>(std::max<la_int64_t>(offset, 0)) + size;
        if (reached > end) {
            std::string limit = CountUnpacked(reading, pending, reached - end);
            if (!limit.empty())
                return limit;
            end = reached;
        }
        if (rc == ARCHIVE_EOF)
            break;
        // An empty block may come without a buffer.
        if (size == 0)
            continue;
        if (fseeko(out.get(), offset, SEEK_SET) != 0 || std::fwrite(block, 1, size, out.get()) != size)
            FailIo("cannot write '" + e.hostPath + "': " + std::strerror(errno));
    }
    if (rc != ARCHIVE_EOF)
        return archive_error_string(a) ? archive_error_string(a) : "it cannot be read";
    if (std::fflush(out.get()) != 0 || ftruncate(fileno(out.get()), static_cast<off_t>(end)) != 0)
        FailIo("cannot write '" + e.hostPath + "': " + std::strerror(errno));
    e.size = end;
    return "";
}

std::string EntryPath(archive_entry* entry)
{
    const char* utf8 = archive_entry_pathname_utf8(entry);
    const char* name = utf8 ? utf8 : archive_entry_pathname(entry);
    std::string path = name ? name : "";
    while (path.compare(0, 2, "./") == 0)
        path.erase(0, 2);
    return path;
}

struct Libarchive {
    archive* a = archive_read_new();
    ~Libarchive() { archive_read_free(a); }
};

bool OpenWithLibarchive(Libarchive& reader, const std::string& path, ArchiveReading& reading,
                        std::vector<std::string>& problems)
{
    archive* a = reader.a;
    archive_read_support_filter_all(a);
    archive_read_support_format_all(a);
    if (reading.password)
        archive_read_add_passphrase(a, reading.password->c_str());
    if (archive_read_open_filename(a, path.c_str(), 1 << 16) == ARCHIVE_OK)
        return true;
    problems.push_back("cannot read archive '" + path + "': " + archive_error_string(a));
    return false;
}

void ReportBrokenArchive(archive* a, const std::string& path, std::vector<std::string>& problems)
{
    problems.push_back("cannot read archive '" + path + "': " +
                       (archive_error_string(a) ? archive_error_string(a) : "damaged"));
}

// The headers alone, through libarchive: every entry's name, type and
// declared size, and no data unpacked (reading the next header passes over
// it). A declared size past a limit ends the listing at once.
void ListWithLibarchive(const std::string& path, ArchiveReading& reading, std::vector<SourceEntry>& entries,
                        std::vector<std::string>& problems)
{
    Libarchive reader;
    if (!OpenWithLibarchive(reader, path, reading, problems))
        return;
    archive* a = reader.a;
    PendingArchive pending;
    pending.path = path;
    struct stat info;
    pending.size = stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
    archive_entry* entry;
    int rc;
    for (uint64_t number = 0; (rc = archive_read_next_header(a, &entry)) == ARCHIVE_OK || rc == ARCHIVE_WARN;
         ++number) {
        std::string name = EntryPath(entry);
        if (name.empty() || name == ".")
            continue;
        SourceEntry e;
        e.name = name;
        e.origin = path + ":" + name;
        e.modified = archive_entry_mtime(entry);
        e.encrypt = reading.options.encryptAll;
        mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFDIR) {
            e.folder = true;
            if (e.name.back() != '/')
                e.name += '/';
            entries.push_back(e);
            continue;
        }
        if (type != AE_IFREG || archive_entry_hardlink(entry)) {
            problems.push_back(InArchive(name, path) + " " +
                               (archive_entry_hardlink(entry) ? "is a hard link" : SpecialFileProblem(type)));
            continue;
        }
        if (archive_entry_is_encrypted(entry)) {
            e.encrypt = true;
            if (!reading.password && Password(reading))
                archive_read_add_passphrase(a, reading.password->c_str());
            if (!reading.password)
                problems.push_back(NeedsPasswordProblem(name, path));
        }
        e.size = archive_entry_size_is_set(entry) ? static_cast<uint64_t>(archive_entry_size(entry)) : 0;
        pending.numbered.emplace_back(number, entries.size());
        entries.push_back(e);
        std::string limit = CountUnpacked(reading, pending, e.size);
        if (!limit.empty()) {
            problems.push_back(limit);
            return;
        }
    }
    if (rc != ARCHIVE_EOF)
        ReportBrokenArchive(a, path, problems);
    reading.pending.push_back(std::move(pending));
}

// The data of a listed archive, in a second pass with libarchive.
void UnpackWithLibarchive(PendingArchive& pending, ArchiveReading& reading, std::vector<SourceEntry>& entries,
                          std::vector<std::string>& problems)
{
    Libarchive reader;
    if (!OpenWithLibarchive(reader, pending.path, reading, problems))
        return;
    archive* a = reader.a;
    const std::string& path = pending.path;
    auto next = pending.numbered.begin();
    archive_entry* entry;
    int rc;
    for (uint64_t number = 0; (rc = archive_read_next_header(a, &entry)) == ARCHIVE_OK || rc == ARCHIVE_WARN;
         ++number) {
        size_t index;
        if (pending.byName) {
            auto found = pending.named.find(EntryPath(entry));
            if (found == pending.named.end())
                continue;
            index = found->second;
            pending.named.erase(found);
        } else {
            if (next == pending.numbered.end())
                break;
            if (next->first != number)
                continue;
            index = (next++)->second;
        }
        SourceEntry& e = entries[index];
        if (archive_entry_is_encrypted(entry)) {
            e.encrypt = true;
            if (!reading.password && Password(reading))
                archive_read_add_passphrase(a, reading.password->c_str());
            if (!reading.password) {
                problems.push_back(NeedsPasswordProblem(EntryPath(entry), path));
                continue;
            }
        }
        std::string failure = UnpackData(a, e, reading, pending);
        if (!failure.empty())
            problems.push_back("cannot unpack " + InArchive(EntryPath(entry), path) + ": " + failure);
    }
    if (rc != ARCHIVE_EOF && rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
        ReportBrokenArchive(a, path, problems);
    for (const auto& [name, index] : pending.named)
        problems.push_back("cannot unpack " + InArchive(name, path) + ": libarchive does not list it");
    if (!pending.byName && next != pending.numbered.end())
        problems.push_back("cannot unpack " + InArchive(entries[next->second].name, path) +
                           ": libarchive does not list it again");
}

// False once a declared size has passed a limit: the listing ends there.
bool AddZipEntry(const DirectoryEntry& d, ArchiveReading& reading, PendingArchive& transcode,
                 std::vector<SourceEntry>& entries, std::vector<std::string>& problems)
{
    const std::string& path = transcode.path;
    SourceEntry e;
    e.name = DecodedName(d);
    if (e.name.empty())
        return true;  // "./": the archive's own top folder
    e.origin = path + ":" + e.name;
    e.folder = !e.name.empty() && e.name.back() == '/';
    e.dosTime = DosTime{d.time, d.date};
    e.comment = d.comment;
    e.size = e.folder ? 0 : d.uncompressedSize;
    uint32_t type = (d.externalAttributes >> 16) & 0170000;
    if (d.versionMadeBy >> 8 == ZIP_HOST_UNIX && IsSpecialFile(type)) {
        problems.push_back(InArchive(e.name, path) + " " + SpecialFileProblem(type));
        return true;
    }
    bool encrypted = (d.flags & ZIP_FLAG_ENCRYPTED) != 0;
    e.encrypt = encrypted || reading.options.encryptAll;
    if (e.folder) {
        entries.push_back(e);
        return true;
    }
    // An empty entry needs no unpacking, whatever its method (libarchive
    // fails on some empty LZMA streams); it is stored, empty.
    if (d.uncompressedSize == 0 && d.crc == 0) {
        e.raw = RawData{path, d.dataOffset, 0, ZIP_METHOD_STORED, 0, false, false};
        entries.push_back(e);
        return true;
    }
    bool opens = !encrypted || !reading.password || PasswordOpens(path, d, *reading.password);
    std::string lzmaProblem = KeptRaw(d, reading.options) && opens ? LzmaCopyProblem(path, d, reading.password) : "";
    if (!lzmaProblem.empty())
        Notice(InArchive(e.name, path) + " is unpacked and packed again: " + lzmaProblem);
    if (!KeptRaw(d, reading.options) || !lzmaProblem.empty()) {
        if (encrypted && !Password(reading)) {
            problems.push_back(NeedsPasswordProblem(e.name, path, d));
            return true;
        }
        transcode.named.emplace(e.name, entries.size());
        entries.push_back(e);
        std::string limit = CountUnpacked(reading, transcode, e.size);
        if (!limit.empty())
            problems.push_back(limit);
        return limit.empty();
    }
    if (!opens) {
        problems.push_back("the password does not open " + InArchive(e.name, path));
        return true;
    }
    RawData raw;
    raw.archivePath = path;
    raw.offset = d.dataOffset;
    raw.size = d.compressedSize;
    raw.method = d.method;
    raw.crc = d.crc;
    raw.encrypted = encrypted;
    if (std::optional<AesField> aes = KeptAes(d, reading.options)) {
        // The verifier and the code stand in for the time as check: the
        // descriptor is not needed.
        raw.method = aes->realMethod;
        raw.aesField = AesFieldBytes(d);
    } else {
        raw.checkByteFromTime = encrypted && (d.flags & ZIP_FLAG_DESCRIPTOR);
    }
    raw.lzmaEndMarker = (d.flags & ZIP_FLAG_METHOD_BIT_1) != 0;
    e.raw = raw;
    entries.push_back(e);
    return true;
}

}  // namespace

bool IsArchiveSource(const std::string& path)
{
    for (const char* ending : ARCHIVE_ENDINGS)
        if (EndsWithNoCase(path, ending))
            return true;
    if (!EndsWithNoCase(path, ".exe"))
        return false;
    // A program that merely holds the bytes of an end record is packed as a file.
    try {
        return ReadZipDirectory(path).has_value();
    } catch (const BuildFailure&) {
        return false;
    }
}

void AddArchiveEntries(const std::string& path, ArchiveReading& reading, std::vector<SourceEntry>& entries,
                       std::vector<std::string>& problems)
{
    std::optional<ZipDirectory> zip = ReadZipDirectory(path);
    if (!zip) {
        ListWithLibarchive(path, reading, entries, problems);
        return;
    }
    if (reading.comment.empty())
        reading.comment = zip->comment;
    else if (!zip->comment.empty())
        Notice("the comment of '" + path + "' is left out: the image keeps the first archive's");
    PendingArchive transcode;
    transcode.path = path;
    transcode.byName = true;
    struct stat info;
    transcode.size = stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
    for (const DirectoryEntry& d : zip->entries)
        if (!AddZipEntry(d, reading, transcode, entries, problems))
            return;
    if (!transcode.named.empty())
        reading.pending.push_back(std::move(transcode));
}

void UnpackArchives(ArchiveReading& reading, std::vector<SourceEntry>& entries, std::vector<std::string>& problems)
{
    // What the listing counted as declared is counted again as it comes.
    reading.unpacked = 0;
    for (PendingArchive& pending : reading.pending) {
        pending.unpacked = 0;
        UnpackWithLibarchive(pending, reading, entries, problems);
    }
    reading.pending.clear();
}
