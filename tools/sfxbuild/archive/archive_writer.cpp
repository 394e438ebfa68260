#include "archive/archive_writer.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <libdeflate.h>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <zlib.h>

#include "archive/aes_encryption.h"
#include "archive/data_unpacker.h"
#include "archive/dos_time.h"
#include "archive/lzma_encoding.h"
#include "archive/zip_cipher.h"
#include "common/build_failure.h"
#include "common/progress_line.h"
#include "sources/zip_archive.h"

namespace {

enum EntryFields {
    FLAG_ENCRYPTED = 0x1,
    FLAG_DESCRIPTOR = 0x8,
    FLAG_UTF8_NAME = 0x800,
    METHOD_STORED = 0,
    METHOD_DEFLATED = 8,
    VERSION_STORED = 10,
    VERSION_DEFLATED = 20,   // also needed for encryption and folders
    VERSION_ZIP64 = 45,
    ATTRIBUTE_FOLDER = 0x10,
};

// A value too large for its field is written as all ones there, with the
// value in a ZIP64 record. Only a file of 4 GiB or more needs it for its
// sizes (an image of that size is refused, so no offset does), and only
// 65,535 entries or more for the counts of the end record.
enum Zip64Fields : uint32_t {
    ZIP64_MARK = 0xFFFFFFFF,
    ZIP64_EXTRA_ID = 0x0001,
    ZIP64_COUNT_MARK = 0xFFFF,
    ZIP64_SIG_END = 0x06064B50,
    ZIP64_END_RECORD_SIZE = 56,
};

struct Sink {
    std::FILE* file;
    uint64_t at;  // file offset of the next byte

    void Write(const uint8_t* data, size_t length)
    {
        // Given up as soon as it is clear, not after gigabytes more; no
        // offset in the archive can then need ZIP64 either.
        if (at + length > LARGEST_IMAGE)
            FailImageTooLarge();
        if (length > 0 && std::fwrite(data, 1, length, file) != length)
            FailIo(std::string("cannot write the image: ") + std::strerror(errno));
        at += length;
    }
    void Write(const Bytes& bytes) { Write(bytes.data(), bytes.size()); }
    void Seek(uint64_t offset)
    {
        if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0)
            FailIo(std::string("cannot seek in the image: ") + std::strerror(errno));
        at = offset;
    }
};

// One compressor per thread at work, kept for the next file: allocating
// libdeflate's level-12 state for each of thousands of small files would cost.
struct CompressorPool {
    int level;
    std::mutex lock;
    std::vector<libdeflate_compressor*> idle;

    explicit CompressorPool(int l) : level(l) {}
    ~CompressorPool()
    {
        for (libdeflate_compressor* c : idle)
            libdeflate_free_compressor(c);
    }
    libdeflate_compressor* Take()
    {
        {
            std::lock_guard<std::mutex> held(lock);
            if (!idle.empty()) {
                libdeflate_compressor* c = idle.back();
                idle.pop_back();
                return c;
            }
        }
        libdeflate_compressor* c = libdeflate_alloc_compressor(level);
        if (!c)
            Fail("out of memory for the compressor");
        return c;
    }
    void Give(libdeflate_compressor* c)
    {
        std::lock_guard<std::mutex> held(lock);
        idle.push_back(c);
    }
};

struct FileReader {
    std::FILE* file;
    const SourceEntry& entry;
    FileReader(const SourceEntry& e) : file(std::fopen(e.hostPath.c_str(), "rb")), entry(e)
    {
        if (!file)
            FailIo("cannot read file '" + e.hostPath + "': " + std::strerror(errno));
    }
    ~FileReader() { std::fclose(file); }
    size_t Read(uint8_t* into, size_t length)
    {
        size_t got = std::fread(into, 1, length, file);
        if (got < length && std::ferror(file))
            FailIo("cannot read file '" + entry.hostPath + "': " + std::strerror(errno));
        return got;
    }
    void Rewind() { std::rewind(file); }
    // The file must hold exactly the bytes counted when the sources were checked.
    void ExpectEnd(uint64_t read)
    {
        uint8_t probe;
        if (read != entry.size || Read(&probe, 1) != 0)
            FailIo("file '" + entry.hostPath + "' changed while it was being packed");
    }
};

struct PackedEntry {
    uint16_t method = METHOD_STORED;
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    bool lzmaEndMarker = true;  // LZMA: the stream ends with its marker (bit 1)
};

enum class EntryCipher { NONE, TRADITIONAL, AES };

// The one place that picks an entry's cipher: the image's, for the entries to
// encrypt. Data taken raw from an input archive that is encrypted already
// keeps its own encryption (traditional or AES).
EntryCipher ChooseCipher(const SourceEntry& e, const PackOptions& o)
{
    if (e.folder || !e.encrypt || !o.password || (e.raw && e.raw->encrypted))
        return EntryCipher::NONE;
    return o.legacyEncryption ? EntryCipher::TRADITIONAL : EntryCipher::AES;
}

bool IsEncrypted(const SourceEntry& e, const PackOptions& o)
{
    return ChooseCipher(e, o) != EntryCipher::NONE || (e.raw && e.raw->encrypted);
}

// What comes after the local header, with a password: the traditional
// encryption header or AES's salt and verifier, then the data enciphered,
// then (AES) the authentication code.
struct DataWriter {
    Sink& sink;
    std::optional<ZipCipher> cipher;
    std::unique_ptr<AesEntryEncryptor> aes;
    uint64_t written = 0;
    Bytes scratch;

    DataWriter(Sink& s, const SourceEntry& e, const PackOptions& o, uint32_t crc) : sink(s)
    {
        EntryCipher chosen = ChooseCipher(e, o);
        if (chosen == EntryCipher::NONE)
            return;
        Bytes header;
        if (chosen == EntryCipher::AES) {
            aes.reset(new AesEntryEncryptor(*o.password));
            header = aes->Header();
        } else {
            cipher = StartCipher(*o.password);
            header = EncryptionHeader(*cipher, crc);
        }
        sink.Write(header);
        written = header.size();
    }
    void Write(const uint8_t* data, size_t length)
    {
        written += length;
        if (!cipher && !aes) {
            sink.Write(data, length);
            return;
        }
        // Enciphered through a small buffer, whatever the length.
        const size_t piece = 1 << 16;
        for (size_t at = 0; at < length; at += piece) {
            size_t part = length - at < piece ? length - at : piece;
            scratch.assign(data + at, data + at + part);
            if (aes)
                aes->Encrypt(scratch.data(), part);
            else
                EncryptBytes(*cipher, scratch.data(), part);
            sink.Write(scratch.data(), part);
        }
    }
    // After the last data: AES's authentication code.
    void Finish()
    {
        if (!aes)
            return;
        Bytes code = aes->Code();
        sink.Write(code);
        written += code.size();
    }
};

bool IsWholeFile(const SourceEntry& e)
{
    return !e.folder && !e.raw && e.size <= PACK_WHOLE_FILE_LIMIT;
}

// A file small enough to hold, read and compressed in one call: what is to be
// stored (deflated or LZMA, whichever is smaller, or the file itself when
// neither pays).
struct WholeFile {
    uint32_t crc = 0;
    uint16_t method = METHOD_STORED;
    Bytes data;
};

WholeFile CompressWholeFile(const SourceEntry& e, CompressorPool& pool, bool lzma)
{
    FileReader reader(e);
    WholeFile whole;
    whole.data.resize(e.size);
    size_t got = reader.Read(whole.data.data(), whole.data.size());
    reader.ExpectEnd(got);
    whole.crc = libdeflate_crc32(0, whole.data.data(), whole.data.size());
    if (whole.data.empty())
        return whole;
    Bytes deflated(whole.data.size());
    size_t length = 0;
    if (pool.level > 0) {
        libdeflate_compressor* compressor = pool.Take();
        // Deflated data pays only when it is smaller than the file itself.
        length = libdeflate_deflate_compress(compressor, whole.data.data(), whole.data.size(), deflated.data(),
                                             deflated.size() - 1);
        pool.Give(compressor);
    }
    Bytes packed;
    // LZMA only where it beats both; on a tie the method more readers know.
    if (lzma && LzmaCompressWhole(whole.data.data(), whole.data.size(), (length ? length : whole.data.size()) - 1,
                                  packed)) {
        whole.data.swap(packed);
        whole.method = ZIP_METHOD_LZMA;
    } else if (length > 0) {
        deflated.resize(length);
        whole.data.swap(deflated);
        whole.method = METHOD_DEFLATED;
    }
    return whole;
}

PackedEntry WriteWholeFile(Sink& sink, const SourceEntry& e, const PackOptions& o, const WholeFile& whole,
                           ProgressLine& progress)
{
    PackedEntry packed;
    packed.crc = whole.crc;
    packed.method = whole.method;
    DataWriter writer(sink, e, o, whole.crc);
    writer.Write(whole.data.data(), whole.data.size());
    writer.Finish();
    packed.compressedSize = writer.written;
    progress.AddBytes(e.size);
    return packed;
}

// Files small enough to hold are compressed one ahead on a second thread
// while the current one is written: at most two are held at a time.
struct Lookahead {
    const std::vector<SourceEntry>& entries;
    CompressorPool& pool;
    bool lzma;
    std::vector<std::future<WholeFile>> pending;
    size_t launched = 0;

    Lookahead(const std::vector<SourceEntry>& e, CompressorPool& p, bool l)
        : entries(e), pool(p), lzma(l), pending(e.size())
    {
    }
    // Starts the whole files among the entries before `limit` not yet started.
    void StartUpTo(size_t limit)
    {
        for (; launched < entries.size() && launched < limit; ++launched)
            if (IsWholeFile(entries[launched]))
                pending[launched] = std::async(std::launch::async, CompressWholeFile, std::cref(entries[launched]),
                                               std::ref(pool), lzma);
    }
    WholeFile Take(size_t index)
    {
        StartUpTo(index + 1);
        size_t next = index + 1;
        while (next < entries.size() && !IsWholeFile(entries[next]))
            ++next;
        StartUpTo(next + 1);
        return pending[index].get();
    }
};

// A streamed file is read twice, so each pass counts half of it.
uint32_t StreamedCrc(FileReader& reader, Bytes& piece, ProgressLine& progress)
{
    uint32_t crc = 0;
    uint64_t read = 0;
    while (size_t got = reader.Read(piece.data(), piece.size())) {
        crc = libdeflate_crc32(crc, piece.data(), got);
        read += got;
        progress.AddBytes(got / 2);
    }
    reader.ExpectEnd(read);
    reader.Rewind();
    return crc;
}

// zlib's streaming compressor: libdeflate compresses whole buffers only.
// Gives up (false) as soon as the deflated form is no smaller than the file.
bool DeflatePieces(FileReader& reader, DataWriter& writer, int level, uint32_t crc, Bytes& piece,
                   ProgressLine& progress)
{
    z_stream z = {};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        Fail("out of memory for the compressor");
    std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, deflateEnd);
    Bytes out(PACK_PIECE_SIZE);
    uint64_t limit = writer.written + reader.entry.size, read = 0;
    uint32_t check = 0;
    int flush = Z_NO_FLUSH;
    while (flush != Z_FINISH) {
        size_t got = reader.Read(piece.data(), piece.size());
        check = libdeflate_crc32(check, piece.data(), got);
        read += got;
        progress.AddBytes(got - got / 2);
        flush = got < piece.size() ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = piece.data();
        z.avail_in = static_cast<uInt>(got);
        int rc;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            rc = deflate(&z, flush);
            writer.Write(out.data(), out.size() - z.avail_out);
            if (writer.written >= limit)
                return false;
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    }
    reader.ExpectEnd(read);
    if (check != crc)
        FailIo("file '" + reader.entry.hostPath + "' changed while it was being packed");
    return true;
}

// liblzma's encoder over the pieces; gives up (false) as the deflate
// streamer does, once the LZMA form is no smaller than the file.
bool LzmaPieces(FileReader& reader, DataWriter& writer, uint32_t crc, Bytes& piece, ProgressLine& progress)
{
    LzmaStreamEncoder encoder(reader.entry.size);
    uint64_t limit = writer.written + reader.entry.size, read = 0;
    uint32_t check = 0;
    Bytes header = encoder.Header();
    writer.Write(header.data(), header.size());
    auto write = [&writer](const uint8_t* data, size_t length) { writer.Write(data, length); };
    for (bool last = false; !last;) {
        size_t got = reader.Read(piece.data(), piece.size());
        check = libdeflate_crc32(check, piece.data(), got);
        read += got;
        progress.AddBytes(got - got / 2);
        last = got < piece.size();
        encoder.Add(piece.data(), got, last, write);
        if (writer.written >= limit)
            return false;
    }
    reader.ExpectEnd(read);
    if (check != crc)
        Fail("file '" + reader.entry.hostPath + "' changed while it was being packed");
    return true;
}

void CopyPieces(FileReader& reader, DataWriter& writer, Bytes& piece, ProgressLine& progress)
{
    uint64_t read = 0;
    while (size_t got = reader.Read(piece.data(), piece.size())) {
        writer.Write(piece.data(), got);
        read += got;
        progress.AddBytes(got - got / 2);
    }
    reader.ExpectEnd(read);
}

PackedEntry PackLargeFile(Sink& sink, const SourceEntry& e, const PackOptions& o, ProgressLine& progress)
{
    // Stored, its size is known: refused before gigabytes are read and written.
    if (o.level == 0 && sink.at + e.size > LARGEST_IMAGE)
        FailImageTooLarge();
    FileReader reader(e);
    Bytes piece(PACK_PIECE_SIZE);
    PackedEntry packed;
    packed.crc = StreamedCrc(reader, piece, progress);
    uint64_t dataStart = sink.at;
    // Deflate is not tried beside LZMA on files this large: it would take a
    // third pass, and LZMA's form is the smaller one on anything of this
    // size that compresses at all. What does not compress is stored.
    if (o.method == PackMethod::LZMA) {
        DataWriter writer(sink, e, o, packed.crc);
        if (LzmaPieces(reader, writer, packed.crc, piece, progress)) {
            writer.Finish();
            packed.method = ZIP_METHOD_LZMA;
            packed.compressedSize = writer.written;
            return packed;
        }
        reader.Rewind();
        sink.Seek(dataStart);
    } else if (o.level > 0) {
        DataWriter writer(sink, e, o, packed.crc);
        if (DeflatePieces(reader, writer, o.level < 9 ? o.level : 9, packed.crc, piece, progress)) {
            writer.Finish();
            packed.method = METHOD_DEFLATED;
            packed.compressedSize = writer.written;
            return packed;
        }
        reader.Rewind();
        sink.Seek(dataStart);
    }
    DataWriter writer(sink, e, o, packed.crc);
    CopyPieces(reader, writer, piece, progress);
    writer.Finish();
    packed.compressedSize = writer.written;
    return packed;
}

void AppendU64(Bytes& out, uint64_t value)
{
    AppendU32(out, static_cast<uint32_t>(value));
    AppendU32(out, static_cast<uint32_t>(value >> 32));
}

bool NeedsZip64(const SourceEntry& e)
{
    return e.size >= ZIP64_MARK;
}

// Both sizes, whichever needs it, as the format asks of a local header; the
// central record repeats the record, and both its size fields are all ones.
Bytes Zip64Extra(const SourceEntry& e, const PackedEntry& p)
{
    Bytes extra;
    if (!NeedsZip64(e))
        return extra;
    AppendU16(extra, ZIP64_EXTRA_ID);
    AppendU16(extra, 16);
    AppendU64(extra, e.size);
    AppendU64(extra, p.compressedSize);
    return extra;
}

// Raw data in the clear is unpacked on the way, so that a damaged input
// archive is refused instead of becoming an image that fails at the user's.
struct RawDataCheck {
    const SourceEntry& entry;
    DataUnpacker unpacker;

    explicit RawDataCheck(const SourceEntry& e) : entry(e), unpacker(e.raw->method, e.size) {}
    void Add(const uint8_t* data, size_t length) { unpacker.Add(data, length); }
    void Finish()
    {
        if (!unpacker.Finish().empty() || unpacker.crc != entry.raw->crc || unpacker.produced != entry.size)
            Fail("'" + entry.name + "' in '" + entry.raw->archivePath +
                 "' is damaged: its data does not unpack to its size and CRC");
    }
};

// Data from an input archive, copied as it stands (encrypted on the way when
// the image encrypts what came in the clear).
PackedEntry CopyRawData(Sink& sink, const SourceEntry& e, const PackOptions& o, ProgressLine& progress)
{
    const RawData& raw = *e.raw;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(raw.archivePath.c_str(), "rb"), std::fclose);
    if (!in || fseeko(in.get(), static_cast<off_t>(raw.offset), SEEK_SET) != 0)
        FailIo("cannot read archive '" + raw.archivePath + "': " + std::strerror(errno));
    PackedEntry packed;
    packed.method = raw.method;
    packed.crc = raw.crc;
    packed.lzmaEndMarker = raw.lzmaEndMarker;
    DataWriter writer(sink, e, o, raw.crc);
    std::optional<RawDataCheck> check;
    if (!raw.encrypted)
        check.emplace(e);
    Bytes piece(PACK_PIECE_SIZE);
    for (uint64_t left = raw.size; left > 0;) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
        if (std::fread(piece.data(), 1, want, in.get()) != want)
            FailIo("cannot read archive '" + raw.archivePath + "': it changed while it was being packed");
        if (check)
            check->Add(piece.data(), want);
        writer.Write(piece.data(), want);
        left -= want;
        // Packed bytes stand for the unpacked ones, in proportion.
        progress.AddBytes(raw.size ? e.size * want / raw.size : 0);
    }
    if (check)
        check->Finish();
    writer.Finish();
    packed.compressedSize = writer.written;
    return packed;
}

// Its sizes have 8 bytes each where the local header has a ZIP64 record.
Bytes SignedDescriptor(const SourceEntry& e, const PackedEntry& p)
{
    Bytes d;
    AppendU32(d, ZIP_SIG_DESCRIPTOR);
    AppendU32(d, p.crc);
    if (NeedsZip64(e)) {
        AppendU64(d, p.compressedSize);
        AppendU64(d, e.size);
        return d;
    }
    AppendU32(d, static_cast<uint32_t>(p.compressedSize));
    AppendU32(d, static_cast<uint32_t>(e.size));
    return d;
}

// An encrypted entry copied from a writer that streamed keeps its time and
// descriptor: its encryption header checks the password against the time.
DosTime EntryTime(const SourceEntry& e, const PackOptions& o)
{
    if (e.raw && e.raw->checkByteFromTime && e.dosTime)
        return *e.dosTime;
    if (o.fixedTime || !e.dosTime)
        return ToDosTime(o.fixedTime.value_or(e.modified), o.fixedTime.has_value());
    return *e.dosTime;
}

// With AES the real method moves into the extra field, and the CRC is
// written as 0, as AE-2 asks: the authentication code stands for it. An AES
// entry copied from an input archive keeps its own field and CRC (AE-1
// writes the real one).
Bytes LocalHeader(const SourceEntry& e, const PackedEntry& p, uint16_t flags, DosTime time, bool aes)
{
    Bytes extra = Zip64Extra(e, p);
    bool copiedAes = e.raw && !e.raw->aesField.empty();
    if (aes) {
        Bytes field = copiedAes ? e.raw->aesField : AesExtraField(p.method);
        extra.insert(extra.end(), field.begin(), field.end());
    }
    Bytes h;
    AppendU32(h, ZIP_SIG_LOCAL);
    uint16_t version = p.method == METHOD_DEFLATED || (flags & FLAG_ENCRYPTED) || e.folder ? VERSION_DEFLATED
                                                                                            : VERSION_STORED;
    if (NeedsZip64(e))
        version = VERSION_ZIP64;
    if (aes)
        version = ZIP_VERSION_AES;
    if (p.method == ZIP_METHOD_LZMA)
        version = ZIP_VERSION_LZMA;
    AppendU16(h, version);
    AppendU16(h, flags);
    AppendU16(h, aes ? static_cast<uint16_t>(ZIP_METHOD_AES) : p.method);
    AppendU16(h, time.time);
    AppendU16(h, time.date);
    AppendU32(h, aes && !copiedAes ? 0 : p.crc);
    AppendU32(h, NeedsZip64(e) ? ZIP64_MARK : static_cast<uint32_t>(p.compressedSize));
    AppendU32(h, NeedsZip64(e) ? ZIP64_MARK : static_cast<uint32_t>(e.size));
    AppendU16(h, static_cast<uint32_t>(e.name.size()));
    AppendU16(h, static_cast<uint32_t>(extra.size()));
    h.insert(h.end(), e.name.begin(), e.name.end());
    h.insert(h.end(), extra.begin(), extra.end());
    return h;
}

// The central record repeats the local header's fields after its own
// "version made by" (20, 45 or 63 as the entry needs, MS-DOS attributes),
// adds the attributes and offset,
// and the local header's name and extra field.
Bytes CentralRecord(const Bytes& local, const SourceEntry& e, uint32_t localOffset)
{
    Bytes r;
    AppendU32(r, ZIP_SIG_CENTRAL);
    bool lzma = GetU16(&local[4]) == ZIP_VERSION_LZMA;
    uint16_t made = NeedsZip64(e) ? VERSION_ZIP64 : VERSION_DEFLATED;
    AppendU16(r, lzma ? static_cast<uint16_t>(ZIP_VERSION_LZMA) : made);
    r.insert(r.end(), local.begin() + 4, local.begin() + ZIP_LOCAL_HEADER_SIZE);
    AppendU16(r, static_cast<uint32_t>(e.comment.size()));
    AppendU16(r, 0);  // disk number
    AppendU16(r, 0);  // internal attributes
    AppendU32(r, e.folder ? ATTRIBUTE_FOLDER : 0);
    AppendU32(r, localOffset);
    r.insert(r.end(), local.begin() + ZIP_LOCAL_HEADER_SIZE, local.end());
    r.insert(r.end(), e.comment.begin(), e.comment.end());
    return r;
}

// An archive of 65,535 entries or more: the end record's counts are all ones
// and the ZIP64 end record, found through its locator, has them.
Bytes Zip64EndRecords(uint64_t entries, uint64_t directorySize, uint64_t directoryAt, uint64_t recordAt)
{
    Bytes r;
    AppendU32(r, ZIP64_SIG_END);
    AppendU64(r, ZIP64_END_RECORD_SIZE - 12);  // what follows this field
    AppendU16(r, VERSION_ZIP64);
    AppendU16(r, VERSION_ZIP64);
    AppendU32(r, 0);  // this disk
    AppendU32(r, 0);  // the directory's disk
    AppendU64(r, entries);
    AppendU64(r, entries);
    AppendU64(r, directorySize);
    AppendU64(r, directoryAt);
    AppendU32(r, ZIP_SIG_ZIP64_LOCATOR);
    AppendU32(r, 0);  // the ZIP64 end record's disk
    AppendU64(r, recordAt);
    AppendU32(r, 1);  // disks in all
    return r;
}

}  // namespace

uint16_t ZipMethodOf(PackMethod method)
{
    switch (method) {
    case PackMethod::DEFLATE:
        return METHOD_DEFLATED;
    case PackMethod::LZMA:
        return ZIP_METHOD_LZMA;
    case PackMethod::STORE:
        break;
    }
    return METHOD_STORED;
}

WrittenArchive WriteArchive(std::FILE* file, uint32_t base, const std::vector<SourceEntry>& entries,
                            const PackOptions& o)
{
    Sink sink{file, base};
    CompressorPool pool(o.level);
    Lookahead lookahead(entries, pool, o.method == PackMethod::LZMA);
    ProgressLine progress;
    progress.shown = o.progress;
    progress.atOnce = o.progressAtOnce;
    progress.totalEntries = entries.size();
    for (const SourceEntry& e : entries)
        progress.totalBytes += e.size;
    Bytes central;
    uint64_t total = 0;
    for (size_t index = 0; index < entries.size(); ++index) {
        const SourceEntry& e = entries[index];
        DosTime time = EntryTime(e, o);
        bool descriptor = e.raw && e.raw->checkByteFromTime;
        uint16_t flags = (e.utf8 ? FLAG_UTF8_NAME : 0) | (IsEncrypted(e, o) ? FLAG_ENCRYPTED : 0) |
                         (descriptor ? FLAG_DESCRIPTOR : 0);
        bool aes = ChooseCipher(e, o) == EntryCipher::AES || (e.raw && !e.raw->aesField.empty());
        uint64_t headerAt = sink.at;
        PackedEntry packed;
        // The header goes first with what is known; CRC, method and sizes are
        // filled in once the data is written.
        sink.Write(LocalHeader(e, packed, flags, time, aes));
        if (e.raw)
            packed = CopyRawData(sink, e, o, progress);
        else if (!e.folder)
            packed = IsWholeFile(e) ? WriteWholeFile(sink, e, o, lookahead.Take(index), progress)
                                    : PackLargeFile(sink, e, o, progress);
        if (descriptor)
            sink.Write(SignedDescriptor(e, packed));
        uint64_t next = sink.at;
        if (packed.method == ZIP_METHOD_LZMA && packed.lzmaEndMarker)
            flags |= ZIP_FLAG_LZMA_END_MARKER;
        Bytes local = LocalHeader(e, packed, flags, time, aes);
        sink.Seek(headerAt);
        sink.Write(local);
        sink.Seek(next);
        Bytes record = CentralRecord(local, e, static_cast<uint32_t>(headerAt));
        central.insert(central.end(), record.begin(), record.end());
        total += e.size;
        progress.EntryDone();
        if (o.onEntry) {
            progress.Finish();
            o.onEntry(e, packed.method, packed.compressedSize);
        }
    }
    progress.Finish();
    uint64_t directoryAt = sink.at;
    sink.Write(central);
    bool manyEntries = entries.size() >= ZIP64_COUNT_MARK;
    if (manyEntries)
        sink.Write(Zip64EndRecords(entries.size(), central.size(), directoryAt, sink.at));
    uint64_t endAt = sink.at;
    uint32_t count = manyEntries ? ZIP64_COUNT_MARK : static_cast<uint32_t>(entries.size());
    Bytes end;
    AppendU32(end, ZIP_SIG_END);
    AppendU16(end, 0);
    AppendU16(end, 0);
    AppendU16(end, count);
    AppendU16(end, count);
    AppendU32(end, static_cast<uint32_t>(central.size()));
    AppendU32(end, static_cast<uint32_t>(directoryAt));
    AppendU16(end, static_cast<uint32_t>(o.comment.size()));
    end.insert(end.end(), o.comment.begin(), o.comment.end());
    sink.Write(end);
    // A deflate attempt given up for a stored copy may have run past the end.
    if (std::fflush(file) != 0 || ftruncate(fileno(file), static_cast<off_t>(sink.at)) != 0)
        FailIo(std::string("cannot write the image: ") + std::strerror(errno));
    return WrittenArchive{sink.at - base, static_cast<uint32_t>(endAt), total};
}
