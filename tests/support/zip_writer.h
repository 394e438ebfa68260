// Builds ZIP archives in memory for tests: local headers, data descriptors,
// central directory and end record; stored, deflated (zlib) or traditionally
// encrypted entries; and any field deliberately wrong.
#pragma once
#include <stdint.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zipw {

// DOS time and date fields as a ZIP header holds them.
uint16_t DosTime(int hour, int minute, int second);
uint16_t DosDate(int year, int month, int day);

uint32_t Crc32(const std::string& data);
// A ZIP64 extended information field (0x0001) holding `values`, 8 bytes each.
std::string Zip64Field(const std::vector<uint64_t>& values);
// `size` bytes that do not compress, the same for the same seed.
std::string Noise(size_t size, unsigned seed);
// Raw Deflate (no zlib header) at the given level.
std::string DeflateRaw(const std::string& data, int level = 6);
// Raw Deflate of `data` in pieces of (size, level): level 0 pieces come out
// as stored blocks between coded ones; what is left after the last piece
// goes at that piece's level.
std::string DeflateInPieces(const std::string& data, const std::vector<std::pair<size_t, int>>& pieces);
// Traditional PKWARE encryption of `data` (already compressed) with its
// 12-byte header; `checkByte` is the header's last plain byte.
std::string EncryptTraditional(const std::string& data, const std::string& password,
                               uint8_t checkByte, uint32_t seed = 1);

// AES encryption of `data` (already compressed) as AES entries store it:
// salt (from `seed`), password verifier, the data in counter mode, and the
// first 10 bytes of its HMAC-SHA1.
std::string EncryptAes(const std::string& data, const std::string& password, int strength, uint32_t seed = 1);
// ZIP's LZMA (method 14) by liblzma: the 4-byte header (SDK version,
// properties size 5), the 5 properties, then the raw stream, with an end
// marker when `marker` (which flag bit 1 announces).
struct LzmaOptions {
    uint32_t dictSize = 1u << 20;
    int lc = 3, lp = 0, pb = 2;
    bool marker = true;
    int preset = 6;
};
std::string LzmaZip(const std::string& data, const LzmaOptions& options = {});

// The 0x9901 extra field of an AES entry.
std::string AesExtraField(uint16_t version, int strength, uint16_t method);

struct Entry {
    std::string name;
    std::string data;            // the file's content, uncompressed
    uint16_t method = 0;         // 0 stored, 8 deflated, 14 LZMA; other values store the bytes as given
    int level = 6;               // deflate level
    LzmaOptions lzma;            // method 14: the encoder's settings (flag bit 1 added with a marker)
    uint16_t flags = 0;          // bit 0 and bit 3 are added by `password` and `descriptor`
    uint16_t modTime = 0x6000;   // 12:00:00
    uint16_t modDate = 0x5A21;   // 2025-01-01
    bool descriptor = false;     // bit 3, sizes in the header still written, 16-byte descriptor
    // As a writer that cannot seek back: bit 3, and the local header's CRC (and
    // with deferSizes its sizes too) left zero; the descriptor has the values.
    bool deferCrc = false;
    bool deferSizes = false;
    std::string password;        // non-empty: traditional encryption, or AES with aesStrength
    // 1, 2, 3: AES-128, -192, -256 (method 99, the 0x9901 extra field before
    // `extra`, `method` as the real one); aesVersion 2 writes the CRC as 0.
    int aesStrength = 0;
    uint16_t aesVersion = 2;
    std::string extra;
    // As writers that always write ZIP64: local sizes 0xFFFFFFFF with the
    // header's values in a ZIP64 field ahead of `extra`, and a descriptor
    // with sizes of 8 bytes.
    bool zip64 = false;
    // Crafted fields; unset means the true value.
    std::optional<uint32_t> crc;
    std::optional<uint32_t> compressedSize;
    std::optional<uint32_t> uncompressedSize;
    std::optional<uint16_t> nameLength;
    std::optional<std::string> storedData;  // the entry data bytes as written, instead of encoding `data`
};

struct Options {
    bool central = true;             // write the central directory
    std::string prefix;              // bytes before the first local header (a span marker...)
    std::string comment;             // archive comment
    std::string trailing;            // bytes after the end record
    bool endRecord = true;
    std::optional<uint16_t> centralNameLength;  // crafted name length in every central header
    bool zip64End = false;           // a ZIP64 end record and its locator before the end record
};

struct Archive {
    std::string bytes;
    std::vector<size_t> localOffsets;   // where each local header signature starts
    std::vector<size_t> dataOffsets;    // where each entry's data starts
    std::vector<size_t> dataEnds;       // the byte after each entry's data (before a descriptor)
    size_t centralOffset = 0;
    size_t endOffset = 0;
};

Archive Build(const std::vector<Entry>& entries, const Options& options = {});

}  // namespace zipw
