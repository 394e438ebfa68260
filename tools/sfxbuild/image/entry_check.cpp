/*
 * Checks each entry of the ZIP archive at the end of an image, reading it as the self-extractor
 * would, and returns one verdict per entry. CheckEntries reads the central directory, fills an
 * EntryCheck with the name, sizes, time and encryption, and passes it to CheckEntry through an
 * EntryReader. The EntryReader shares the open file and records a failure into that check.
 * CheckEntry compares the local header with the directory, opens traditional or AES encryption
 * with the password, streams the data through a DataUnpacker in 1 MiB pieces, and then compares
 * the authentication code, the CRC and the size. A failure ends only that entry; the rest are
 * still checked.
 */
#include "image/entry_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "archive/aes_encryption.h"
#include "archive/data_unpacker.h"
#include "archive/method_names.h"
#include "archive/zip_cipher.h"
#include "common/build_failure.h"
#include "sources/zip_archive.h"
#include "sources/zip_directory.h"

namespace {

// FLAG_ENCRYPTED and FLAG_DESCRIPTOR are bits of the entry's flag word. AES_VENDOR_VERSION_1 is
// compared with the AES field's vendor version, never with the flags.
enum EntryBits : uint16_t {
    FLAG_ENCRYPTED = 0x1,
    FLAG_DESCRIPTOR = 0x8,
    AES_VENDOR_VERSION_1 = 1,   // AE-1 keeps the real CRC beside the code
};

const size_t PIECE = 1 << 20;

// Unpacks MS-DOS fields. In the date, bits 9 to 15 are years from 1980, bits 5 to 8 the month and
// bits 0 to 4 the day. In the time, bits 11 to 15 are the hour, bits 5 to 10 the minute and bits 0
// to 4 units of two seconds. For example, time 0x6A4F gives 13:18:30.
std::string DosTimeText(uint16_t time, uint16_t date)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (date >> 9), (date >> 5) & 15, date & 31,
                  time >> 11, (time >> 5) & 63, (time & 31) * 2);
    return text;
}

struct EntryReader {
    std::FILE* file;
    const DirectoryEntry& d;
    EntryCheck& check;

    // Any failed seek or short read marks the entry as failed and returns false; callers then just
    // return, which keeps that detail.
    bool Read(uint64_t offset, uint8_t* into, size_t length)
    {
        if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0 || std::fread(into, 1, length, file) != length) {
            Fails("its data cannot be read");
            return false;
        }
        return true;
    }
    // Each call overwrites the detail. Callers return right after calling it, so the detail names
    // the first problem found.
    void Fails(const std::string& why)
    {
        check.verdict = EntryVerdict::FAILED;
        check.detail = why;
    }
};

// The stub walks the local headers: one that disagrees with the directory
// would be read differently from what the listing shows.
bool LocalHeaderAgrees(EntryReader& r)
{
    uint8_t header[ZIP_LOCAL_HEADER_SIZE];
    if (!r.Read(r.d.localOffset, header, sizeof header))
        return false;
    // The name length is at offset 26 of the local header and the method at offset 8.
    std::vector<uint8_t> name(GetU16(header + 26));
    if (!r.Read(r.d.localOffset + ZIP_LOCAL_HEADER_SIZE, name.data(), name.size()))
        return false;
    // Only the method and the name are compared with the directory; the local header's sizes and
    // CRC are not.
    if (GetU16(header + 8) != r.d.method || std::string(name.begin(), name.end()) != r.d.name) {
        r.Fails("its local header disagrees with the central directory");
        return false;
    }
    return true;
}

void CheckData(EntryReader& r, uint64_t at, uint64_t length, DataUnpacker& unpacker, ZipCipher* cipher,
               AesEntryDecryptor* aes)
{
    // The buffer is allocated once per entry, and the last piece may be shorter: 2.5 MiB of data
    // is read as 1 MiB, 1 MiB and 0.5 MiB.
    std::vector<uint8_t> piece(PIECE);
    for (uint64_t left = length; left > 0;) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
        if (!r.Read(at, piece.data(), want))
            return;
        if (aes)
            aes->Decrypt(piece.data(), want);
        if (cipher)
            DecryptBytes(*cipher, piece.data(), want);
        unpacker.Add(piece.data(), want);
        at += want;
        left -= want;
    }
}

void CheckEntry(EntryReader& r, const std::optional<std::string>& password)
{
    const DirectoryEntry& d = r.d;
    EntryCheck& c = r.check;
    // The AES field comes from the directory entry's extra data. field falls back to a default so
    // it can be read on both paths, but it is used only when aes is set.
    std::optional<AesField> aes = d.method == ZIP_METHOD_AES ? ReadAesField(d.extra) : std::nullopt;
    const AesField field = aes.value_or(AesField{});
    uint16_t method = aes ? field.realMethod : d.method;
    c.method = MethodName(method);
    if (aes)
        c.encryption = "AES-" + std::to_string(64 + 64 * field.strength);
    else if (d.method == ZIP_METHOD_AES)
        return r.Fails("it is marked AES (method 99) but has no AES extra field");
    // A folder is left with its verdict as constructed once its local header agrees; its data is
    // never read.
    if (!LocalHeaderAgrees(r) || c.folder)
        return;
    if (!DataUnpacker::Knows(method))
        return r.Fails("the self-extractor cannot unpack " + c.method + " data");
    bool encrypted = (d.flags & FLAG_ENCRYPTED) != 0;
    // The encryption flag without an AES field means traditional ZIP encryption.
    if (encrypted && !aes)
        c.encryption = "traditional";
    // Without a password, an encrypted entry is reported as not checked rather than failed.
    if (encrypted && !password) {
        c.verdict = EntryVerdict::NOT_CHECKED;
        c.detail = "encrypted; give --password-file FILE to check it";
        return;
    }
    uint64_t at = d.dataOffset, length = d.compressedSize;
    std::optional<ZipCipher> cipher;
    std::unique_ptr<AesEntryDecryptor> decryptor;
    if (aes) {
        // A salt size of 0 stands for a strength that AesSaltSize does not know.
        size_t saltSize = AesSaltSize(field.strength);
        if (saltSize == 0)
            return r.Fails("its AES key strength " + std::to_string(field.strength) + " is unknown");
        // length must cover the salt, verifier and code, which also keeps the subtraction below
        // from wrapping.
        if (length < saltSize + AES_VERIFIER_SIZE + AES_CODE_SIZE)
            return r.Fails("it is shorter than its AES salt, verifier and code");
        // Only saltSize + AES_VERIFIER_SIZE bytes of this buffer are filled.
        uint8_t header[AES_SALT_SIZE + AES_VERIFIER_SIZE];
        if (!r.Read(at, header, saltSize + AES_VERIFIER_SIZE))
            return;
        decryptor.reset(new AesEntryDecryptor(*password, field.strength, header));
        if (!decryptor->PasswordMatches())
            return r.Fails("the password does not open it (its verifier differs)");
        // The data to unpack lies between the salt and verifier at the front and the code at the
        // end. For example, 1000 stored bytes with a 16-byte salt, a 2-byte verifier and a 10-byte
        // code leave 972.
        at += saltSize + AES_VERIFIER_SIZE;
        length -= saltSize + AES_VERIFIER_SIZE + AES_CODE_SIZE;
    } else if (encrypted) {
        if (length < ZIP_ENCRYPTION_HEADER_SIZE)
            return r.Fails("it is shorter than its encryption header");
        uint8_t header[ZIP_ENCRYPTION_HEADER_SIZE];
        if (!r.Read(at, header, sizeof header))
            return;
        cipher = StartCipher(*password);
        DecryptBytes(*cipher, header, sizeof header);
        // With a data descriptor, the check byte is the high byte of the DOS time; otherwise it is
        // the high byte of the CRC. It is the last byte of the decrypted header.
        uint8_t expected = d.flags & FLAG_DESCRIPTOR ? static_cast<uint8_t>(d.time >> 8) : static_cast<uint8_t>(d.crc >> 24);
        if (header[ZIP_ENCRYPTION_HEADER_SIZE - 1] != expected)
            return r.Fails("the password does not open it (its check byte differs)");
        at += ZIP_ENCRYPTION_HEADER_SIZE;
        length -= ZIP_ENCRYPTION_HEADER_SIZE;
    }
    DataUnpacker unpacker(method, d.uncompressedSize);
    CheckData(r, at, length, unpacker, cipher ? &*cipher : nullptr, decryptor.get());
    // A read failure inside CheckData only sets the verdict, so the verdict is checked here.
    if (c.verdict == EntryVerdict::FAILED)
        return;
    if (decryptor) {
        uint8_t code[AES_CODE_SIZE];
        // The authentication code sits right after the encrypted data, at the adjusted at +
        // length.
        if (!r.Read(at + length, code, sizeof code))
            return;
        if (!decryptor->CodeMatches(code))
            return r.Fails("its authentication code does not match: the data was changed");
    }
    // Finish returns an empty string when unpacking ended well, and otherwise the text of the
    // problem.
    std::string problem = unpacker.Finish();
    if (!problem.empty())
        return r.Fails(problem);
    // AE-2 entries keep no CRC, so the CRC is compared only for unencrypted, traditional and AE-1
    // entries.
    bool crcKept = !aes || field.vendorVersion == AES_VENDOR_VERSION_1;
    if (crcKept && unpacker.crc != d.crc)
        return r.Fails("its CRC does not match: the data was changed");
    if (unpacker.produced != d.uncompressedSize)
        return r.Fails("it unpacks to " + std::to_string(unpacker.produced) + " bytes, not " +
                       std::to_string(d.uncompressedSize));
}

}  // namespace

std::vector<EntryCheck> CheckEntries(const std::string& path, const std::optional<std::string>& password)
{
    std::optional<ZipDirectory> zip = ReadZipDirectory(path);
    if (!zip)
        Fail("no ZIP archive ends the image: it has no end record");
    // The unique_ptr closes the file with fclose on every way out, including an exception thrown
    // while an entry is checked.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file)
        FailIo("cannot read '" + path + "': " + std::strerror(errno));
    std::vector<EntryCheck> checks;
    for (const DirectoryEntry& d : zip->entries) {
        EntryCheck c;
        c.name = d.name;
        // A name ending in '/' marks a folder entry.
        c.folder = !d.name.empty() && d.name.back() == '/';
        c.size = d.uncompressedSize;
        c.packedSize = d.compressedSize;
        c.time = DosTimeText(d.time, d.date);
        // "none" stays only for unencrypted entries; CheckEntry replaces it with "AES-n" or
        // "traditional".
        c.encryption = "none";
        EntryReader reader{file.get(), d, c};
        CheckEntry(reader, password);
        // The check is copied into the list after CheckEntry, with its verdict either set there or
        // left as constructed.
        checks.push_back(c);
    }
    return checks;
}
