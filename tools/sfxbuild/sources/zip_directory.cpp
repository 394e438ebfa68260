#include "sources/zip_directory.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/build_failure.h"
#include "sources/zip_archive.h"

namespace {

enum Zip64Records : uint32_t {
    ZIP64_END_SIGNATURE = 0x06064B50,
    ZIP64_END_SIZE = 56,
    ZIP64_LOCATOR_SIZE = 20,
    ZIP64_EXTRA_ID = 0x0001,
};

struct InputFile {
    std::string path;
    int fd = -1;
    uint64_t size = 0;

    explicit InputFile(const std::string& p) : path(p), fd(open(p.c_str(), O_RDONLY))
    {
        struct stat info;
        if (fd < 0 || fstat(fd, &info) != 0)
            Fail("cannot read archive '" + path + "': " + std::strerror(errno));
        size = static_cast<uint64_t>(info.st_size);
    }
    ~InputFile() { close(fd); }
    // Whole, or nullopt when the file has not that many bytes there.
    std::optional<Bytes> Read(uint64_t offset, uint64_t length) const
    {
        if (offset > size || length > size - offset)
            return std::nullopt;
        Bytes bytes(length);
        for (size_t done = 0; done < length;) {
            ssize_t got = pread(fd, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                FailIo("cannot read archive '" + path + "': " + (got < 0 ? std::strerror(errno) : "it got shorter"));
            done += static_cast<size_t>(got);
        }
        return bytes;
    }
    uint32_t SignatureAt(uint64_t offset) const
    {
        std::optional<Bytes> b = Read(offset, 4);
        return b ? GetU32(b->data()) : 0;
    }
};

uint64_t GetU64(const uint8_t* p)
{
    return GetU32(p) | (uint64_t(GetU32(p + 4)) << 32);
}

struct EndRecord {
    uint64_t at;             // of the record that ends the directory (the ZIP64 one if any)
    uint64_t entries;
    uint64_t directorySize;
    uint64_t directoryOffset;
    std::string comment;
};

// The last end record whose comment reaches the end of the file, else the
// last one followed by padding; disk numbers are not looked at, as writers
// fill them in many ways.
std::optional<size_t> FindEndSignature(const Bytes& tail)
{
    for (bool exact : {true, false})
        for (size_t at = tail.size() - ZIP_END_RECORD_SIZE + 1; at-- > 0;) {
            const uint8_t* r = &tail[at];
            uint64_t end = at + ZIP_END_RECORD_SIZE + GetU16(r + 20);
            if (GetU32(r) == ZIP_SIG_END && (exact ? end == tail.size() : end <= tail.size()))
                return at;
        }
    return std::nullopt;
}

std::optional<EndRecord> FindEndRecord(const InputFile& in)
{
    if (in.size < ZIP_END_RECORD_SIZE)
        return std::nullopt;
    uint64_t tailStart = in.size > 0xFFFF + ZIP_END_RECORD_SIZE ? in.size - 0xFFFF - ZIP_END_RECORD_SIZE : 0;
    Bytes tail = *in.Read(tailStart, in.size - tailStart);
    if (std::optional<size_t> found = FindEndSignature(tail)) {
        size_t at = *found;
        const uint8_t* r = &tail[at];
        EndRecord end{tailStart + at, GetU16(r + 10), GetU32(r + 12), GetU32(r + 16),
                      std::string(reinterpret_cast<const char*>(r + ZIP_END_RECORD_SIZE), GetU16(r + 20))};
        std::optional<Bytes> locator = end.at >= ZIP64_LOCATOR_SIZE ? in.Read(end.at - ZIP64_LOCATOR_SIZE, ZIP64_LOCATOR_SIZE)
                                                                    : std::nullopt;
        if (!locator || GetU32(locator->data()) != ZIP_SIG_ZIP64_LOCATOR)
            return end;
        // The locator's offset does not count a prefix; the record lies just
        // in front of the locator in every archive seen.
        uint64_t recordAt = end.at - ZIP64_LOCATOR_SIZE - ZIP64_END_SIZE;
        uint64_t written = GetU64(locator->data() + 8);
        for (uint64_t candidate : {recordAt, written}) {
            std::optional<Bytes> z = in.Read(candidate, ZIP64_END_SIZE);
            if (z && GetU32(z->data()) == ZIP64_END_SIGNATURE) {
                end.at = candidate;
                end.entries = GetU64(z->data() + 32);
                end.directorySize = GetU64(z->data() + 40);
                end.directoryOffset = GetU64(z->data() + 48);
                return end;
            }
        }
        Fail("archive '" + in.path + "': its ZIP64 end record is missing");
    }
    return std::nullopt;
}

// Values too large for their field are 0xFFFFFFFF there and follow in the
// ZIP64 extra field, in this order; streaming writers add the field to small
// entries as well, with the real values in the fixed fields.
void ApplyZip64Extra(DirectoryEntry& e, bool offsetTooLarge)
{
    std::optional<Bytes> block = FindExtraBlock(e.extra, ZIP64_EXTRA_ID);
    if (!block)
        return;
    size_t at = 0;
    auto take = [&](uint64_t& field, bool wanted) {
        if (!wanted || at + 8 > block->size())
            return;
        field = GetU64(block->data() + at);
        at += 8;
    };
    take(e.uncompressedSize, e.uncompressedSize == 0xFFFFFFFF);
    take(e.compressedSize, e.compressedSize == 0xFFFFFFFF);
    take(e.localOffset, offsetTooLarge);
}

DirectoryEntry ReadCentralRecord(const Bytes& dir, size_t& at, const std::string& path)
{
    if (at + ZIP_CENTRAL_HEADER_SIZE > dir.size() || GetU32(&dir[at]) != ZIP_SIG_CENTRAL)
        Fail("archive '" + path + "': its central directory is damaged");
    const uint8_t* r = &dir[at];
    uint16_t nameLength = GetU16(r + 28), extraLength = GetU16(r + 30), commentLength = GetU16(r + 32);
    size_t end = at + ZIP_CENTRAL_HEADER_SIZE + nameLength + extraLength + commentLength;
    if (end > dir.size())
        Fail("archive '" + path + "': a central directory record runs past the directory");
    DirectoryEntry e;
    e.versionMadeBy = GetU16(r + 4);
    e.flags = GetU16(r + 8);
    e.method = GetU16(r + 10);
    e.time = GetU16(r + 12);
    e.date = GetU16(r + 14);
    e.crc = GetU32(r + 16);
    e.compressedSize = GetU32(r + 20);
    e.uncompressedSize = GetU32(r + 24);
    e.externalAttributes = GetU32(r + 38);
    e.localOffset = GetU32(r + 42);
    const char* text = reinterpret_cast<const char*>(r + ZIP_CENTRAL_HEADER_SIZE);
    e.name.assign(text, nameLength);
    e.extra.assign(r + ZIP_CENTRAL_HEADER_SIZE + nameLength, r + ZIP_CENTRAL_HEADER_SIZE + nameLength + extraLength);
    e.comment.assign(text + nameLength + extraLength, commentLength);
    ApplyZip64Extra(e, e.localOffset == 0xFFFFFFFF);
    at = end;
    return e;
}

// Offsets count from the archive's first byte; in front of the archive may
// stand a stub or anything else, which shifts every record by the same amount.
// The shift is where the directory ends against where the end record puts it.
uint64_t FindDirectory(const InputFile& in, const EndRecord& end, uint64_t& shift)
{
    uint64_t written = end.directoryOffset + end.directorySize;
    shift = end.at >= written ? end.at - written : 0;
    if (end.entries == 0)
        return end.at - end.directorySize;
    for (uint64_t candidate : {end.directoryOffset + shift, end.directoryOffset})
        if (in.SignatureAt(candidate) == ZIP_SIG_CENTRAL)
            return candidate;
    Fail("archive '" + in.path + "': no central directory where its end record puts it");
}

void FindData(const InputFile& in, DirectoryEntry& e, uint64_t shift)
{
    for (uint64_t candidate : {e.localOffset + shift, e.localOffset}) {
        std::optional<Bytes> h = in.Read(candidate, ZIP_LOCAL_HEADER_SIZE);
        if (!h || GetU32(h->data()) != ZIP_SIG_LOCAL)
            continue;
        e.localOffset = candidate;
        e.dataOffset = candidate + ZIP_LOCAL_HEADER_SIZE + GetU16(h->data() + 26) + GetU16(h->data() + 28);
        if (e.dataOffset > in.size || e.compressedSize > in.size - e.dataOffset)
            Fail("archive '" + in.path + "': the data of '" + e.name + "' runs past the end of the file");
        return;
    }
    Fail("archive '" + in.path + "': the local header of '" + e.name + "' is not where the directory puts it");
}

}  // namespace

std::optional<Bytes> FindExtraBlock(const Bytes& extra, uint16_t id)
{
    for (size_t at = 0; at + 4 <= extra.size();) {
        size_t length = GetU16(&extra[at + 2]);
        if (at + 4 + length > extra.size())
            break;
        if (GetU16(&extra[at]) == id)
            return Bytes(extra.begin() + at + 4, extra.begin() + at + 4 + length);
        at += 4 + length;
    }
    return std::nullopt;
}

std::optional<ZipDirectory> ReadZipDirectory(const std::string& path)
{
    InputFile in(path);
    std::optional<EndRecord> end = FindEndRecord(in);
    if (!end)
        return std::nullopt;
    uint64_t shift = 0;
    uint64_t directoryAt = FindDirectory(in, *end, shift);
    std::optional<Bytes> dir = in.Read(directoryAt, end->directorySize);
    if (!dir)
        Fail("archive '" + path + "': its central directory runs past the end of the file");
    ZipDirectory zip;
    zip.comment = end->comment;
    for (size_t at = 0; at < dir->size();) {
        zip.entries.push_back(ReadCentralRecord(*dir, at, path));
        FindData(in, zip.entries.back(), shift);
    }
    // The count is only 16 bits without ZIP64; the directory itself decides.
    if (zip.entries.size() % 0x10000 != end->entries % 0x10000)
        Fail("archive '" + path + "': its end record counts " + std::to_string(end->entries) +
             " entries, its central directory holds " + std::to_string(zip.entries.size()));
    return zip;
}
