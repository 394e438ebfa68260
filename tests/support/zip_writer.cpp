/*
 * Writes ZIP archives byte by byte for tests, including forms a normal writer would not produce.
 * Encode turns one Entry into its stored bytes and header fields: it compresses with raw deflate
 * or LZMA, then applies AES or traditional encryption. Any CRC, size or data override in the Entry
 * replaces the computed value. Build lays out local headers, data and optional descriptors, then
 * the central directory, optional ZIP64 end records and the end record, and records offsets in the
 * Archive so tests can find exact spots. Salts and padding come from a seeded linear congruential
 * step, so equal inputs give equal bytes.
 */
#include "support/zip_writer.h"

#include <lzma.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace zipw {

namespace {

// Every field is little-endian; Put32 and Put64 are built from Put16, writing the low half first.
void Put16(std::string& out, uint32_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(std::string& out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

void Put64(std::string& out, uint64_t value) {
    Put32(out, static_cast<uint32_t>(value));
    Put32(out, static_cast<uint32_t>(value >> 32));
}

void PutSignature(std::string& out, uint8_t third, uint8_t fourth) {
    out += "PK";
    out.push_back(static_cast<char>(third));
    out.push_back(static_cast<char>(fourth));
}

// Key state for traditional ZIP encryption. Update mixes in each plaintext byte, and Stream gives
// the key byte for the next one.
struct Keys {
    uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
    // Updates a reflected CRC-32 by one byte, computed bit by bit without a table and with no pre-
    // or post-inversion.
    static uint32_t CrcStep(uint32_t crc, uint8_t b) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        return crc;
    }
    void Update(uint8_t c) {
        k0 = CrcStep(k0, c);
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
        k2 = CrcStep(k2, static_cast<uint8_t>(k1 >> 24));
    }
    uint8_t Stream() const {
        // Only the low 16 bits of k2, with bit 1 forced on, feed the key byte, which is bits 8 to
        // 15 of t*(t^1).
        uint16_t t = static_cast<uint16_t>(k2 | 2);
        return static_cast<uint8_t>((static_cast<uint32_t>(t) * (t ^ 1u)) >> 8);
    }
};

struct Encoded {
    std::string data;        // as written into the archive
    uint32_t crc;
    uint32_t compressed;
    uint32_t uncompressed;
    uint16_t flags;
    uint16_t method;         // as written into the headers
    std::string extra;
};

Encoded Encode(const Entry& entry) {
    Encoded out;
    out.crc = entry.crc.value_or(Crc32(entry.data));
    out.uncompressed = entry.uncompressedSize.value_or(static_cast<uint32_t>(entry.data.size()));
    out.flags = entry.flags;
    out.method = entry.method;
    out.extra = entry.extra;
    // AES needs both a strength and a password; a strength without a password leaves the entry
    // unencrypted.
    bool aes = entry.aesStrength != 0 && !entry.password.empty();
    if (aes) {
        out.flags |= 0x1;
        out.method = 99;
        // For AES the header method becomes 99, and the real method moves into the AES extra
        // field, which goes before any extra field the caller supplied.
        out.extra = AesExtraField(entry.aesVersion, entry.aesStrength, entry.method) + entry.extra;
        // With AES version 2 the CRC is written as 0 unless the entry sets one explicitly.
        if (entry.aesVersion == 2) out.crc = entry.crc.value_or(0);
    }
    // Any deferred field implies data-descriptor flag 0x8, which in turn decides which check byte
    // traditional encryption uses.
    if (entry.descriptor || entry.deferCrc || entry.deferSizes) out.flags |= 0x8;
    if (entry.storedData) {
        // storedData is written as given, with no compression or encryption, although AES and
        // descriptor flags set above still apply.
        out.data = *entry.storedData;
    } else {
        // Method 8 deflates, method 14 compresses with LZMA, and any other method stores the data
        // unchanged.
        out.data = entry.method == 8 ? DeflateRaw(entry.data, entry.level)
                   : entry.method == 14 ? LzmaZip(entry.data, entry.lzma)
                                        : entry.data;
        if (entry.method == 14 && entry.lzma.marker) out.flags |= 0x2;
        if (aes) {
            out.data = EncryptAes(out.data, entry.password, entry.aesStrength);
        } else if (!entry.password.empty()) {
            out.flags |= 0x1;
            // This check byte ends the 12-byte encryption header. It is the high byte of modTime
            // when a descriptor is used, and otherwise the high byte of the CRC of the plain data.
            uint8_t check = (out.flags & 0x8) ? static_cast<uint8_t>(entry.modTime >> 8)
                                             : static_cast<uint8_t>(Crc32(entry.data) >> 24);
            out.data = EncryptTraditional(out.data, entry.password, check);
        }
    }
    // The compressed size includes encryption overhead. That is 12 bytes for traditional
    // encryption; for AES it is the salt, 2 verifier bytes and 10 code bytes.
    out.compressed = entry.compressedSize.value_or(static_cast<uint32_t>(out.data.size()));
    return out;
}

}  // namespace

uint16_t DosTime(int hour, int minute, int second) {
    // Seconds are halved because this time format stores two-second steps. For example, 13:45:30
    // gives (13<<11)|(45<<5)|15 = 26624+1440+15 = 28079.
    return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

uint16_t DosDate(int year, int month, int day) {
    // Years count from 1980 in the top seven bits. For example, 2021-06-15 gives (41<<9)|(6<<5)|15
    // = 20992+192+15 = 21199.
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

uint32_t Crc32(const std::string& data) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string DeflateRaw(const std::string& data, int level) {
    z_stream stream{};
    // Window bits of -15 make zlib produce raw deflate, with no zlib header or checksum.
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // A single Z_FINISH call must complete in this buffer; deflateBound plus slack gives enough
    // room, and any other outcome throws.
    std::string out(deflateBound(&stream, data.size()) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Deflates consecutive pieces of the given lengths, each at its own level. Data left after the
// last piece is finished at the last level, and an empty piece list deflates everything at level
// 6.
std::string DeflateInPieces(const std::string& data, const std::vector<std::pair<size_t, int>>& pieces) {
    z_stream stream{};
    if (deflateInit2(&stream, pieces.empty() ? 6 : pieces[0].second, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // The extra 64 bytes per piece leave room for the block ends written at each level change.
    std::string out(deflateBound(&stream, data.size()) + 64 * (pieces.size() + 1), '\0');
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    size_t at = 0;
    for (size_t k = 0; k < pieces.size(); ++k) {
        // Changing the level ends the block so far; the next piece is coded
        // (or stored) at its own level with the whole window behind it.
        if (k > 0 && deflateParams(&stream, pieces[k].second, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateParams");
        // A piece longer than the data that is left is clipped, so the piece lengths may add up to
        // more than the data size.
        size_t size = std::min(pieces[k].first, data.size() - at);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
        stream.avail_in = static_cast<uInt>(size);
        at += size;
        if (deflate(&stream, Z_NO_FLUSH) != Z_OK) throw std::runtime_error("deflate");
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
    stream.avail_in = static_cast<uInt>(data.size() - at);
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Produces the form that ZIP method 14 stores: a two-byte version, a two-byte properties length of
// 5, the properties byte and a four-byte dictionary size, then raw LZMA1 data.
std::string LzmaZip(const std::string& data, const LzmaOptions& options) {
    lzma_options_lzma settings;
    if (lzma_lzma_preset(&settings, static_cast<uint32_t>(options.preset))) throw std::runtime_error("lzma preset");
    settings.dict_size = options.dictSize;
    settings.lc = static_cast<uint32_t>(options.lc);
    settings.lp = static_cast<uint32_t>(options.lp);
    settings.pb = static_cast<uint32_t>(options.pb);
    // With marker set, the encoder may end the stream with an end marker, and Encode then sets
    // header flag 0x2.
    settings.ext_flags = options.marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &settings}, {LZMA_VLI_UNKNOWN, nullptr}};
    // The output buffer is 1.5 times the input plus 4096 bytes; encoding that does not fit throws.
    std::string out(data.size() + data.size() / 2 + 4096, '\0');
    size_t written = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                               reinterpret_cast<uint8_t*>(&out[0]), &written, out.size()) != LZMA_OK) {
        throw std::runtime_error("lzma_raw_buffer_encode");
    }
    out.resize(written);
    std::string header;
    Put16(header, 0x0914);   // the SDK version a writer names; not read
    Put16(header, 5);
    // The properties byte packs pb, lp and lc; for example, lc=3, lp=0 and pb=2 give (2*5+0)*9+3 =
    // 93.
    header.push_back(static_cast<char>((options.pb * 5 + options.lp) * 9 + options.lc));
    Put32(header, options.dictSize);
    return header + out;
}

// Each byte is bits 16 to 23 of the next linear congruential state, so the same seed always gives
// the same bytes.
std::string Noise(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(seed >> 16);
    }
    return bytes;
}

// The two header words are followed by seven data bytes: the version, the two letters, the
// strength and the real compression method.
std::string AesExtraField(uint16_t version, int strength, uint16_t method) {
    std::string field;
    Put16(field, 0x9901);
    Put16(field, 7);
    Put16(field, version);
    field += "AE";
    field.push_back(static_cast<char>(strength));
    Put16(field, method);
    return field;
}

std::string EncryptAes(const std::string& data, const std::string& password, int strength, uint32_t seed) {
    // Strengths 1, 2 and 3 give keys of 16, 24 and 32 bytes, with salts half that long. At
    // strength 3, 2*32+2 = 66 derived bytes exactly fill the derived array.
    const int keyLength = 8 + 8 * strength, saltLength = keyLength / 2;
    std::string salt;
    for (int i = 0; i < saltLength; ++i) {
        seed = seed * 1103515245u + 12345u;
        salt.push_back(static_cast<char>(seed >> 16));
    }
    unsigned char derived[66];
    // PBKDF2-HMAC-SHA1 with 1000 rounds yields, in order, the encryption key, the MAC key and a
    // two-byte password verifier.
    PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()),
                           reinterpret_cast<const unsigned char*>(salt.data()), saltLength, 1000,
                           2 * keyLength + 2, derived);
    // Counter mode with a little-endian block counter from 1: each key stream
    // block is the cipher of its counter block.
    const EVP_CIPHER* cipher = strength == 1 ? EVP_aes_128_ecb() : strength == 2 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(context, cipher, nullptr, derived, nullptr);
    EVP_CIPHER_CTX_set_padding(context, 0);
    std::string out = data;
    for (size_t block = 0; block * 16 < out.size(); ++block) {
        unsigned char counter[16] = {}, stream[16];
        uint64_t n = block + 1;
        for (int i = 0; i < 8; ++i) counter[i] = static_cast<unsigned char>(n >> (8 * i));
        int length = 0;
        EVP_EncryptUpdate(context, stream, &length, counter, 16);
        // A final partial block uses only the leading key-stream bytes, so the ciphertext is
        // exactly as long as the input.
        for (size_t i = 0; i < 16 && block * 16 + i < out.size(); ++i) out[block * 16 + i] ^= static_cast<char>(stream[i]);
    }
    EVP_CIPHER_CTX_free(context);
    unsigned char code[20];
    unsigned int codeLength = 0;
    // The authentication code is the first 10 bytes of HMAC-SHA1 over the encrypted bytes, keyed
    // with the second derived key.
    HMAC(EVP_sha1(), derived + keyLength, keyLength, reinterpret_cast<const unsigned char*>(out.data()), out.size(),
         code, &codeLength);
    // The output is laid out as salt, verifier, ciphertext, then code.
    return salt + std::string(reinterpret_cast<char*>(derived + 2 * keyLength), 2) + out +
           std::string(reinterpret_cast<char*>(code), 10);
}

// Prepends 12 bytes, which are 11 seeded bytes followed by checkByte, and encrypts them together
// with the data under keys set up from the password.
std::string EncryptTraditional(const std::string& data, const std::string& password,
                               uint8_t checkByte, uint32_t seed) {
    Keys keys;
    for (char c : password) keys.Update(static_cast<uint8_t>(c));
    std::string plain;
    for (int i = 0; i < 11; ++i) {
        seed = seed * 1103515245u + 12345u;
        plain.push_back(static_cast<char>(seed >> 16));
    }
    plain.push_back(static_cast<char>(checkByte));
    plain += data;
    std::string out;
    for (char c : plain) {
        uint8_t p = static_cast<uint8_t>(c);
        out.push_back(static_cast<char>(p ^ keys.Stream()));
        // The keys advance on the plain byte, not on the encrypted byte.
        keys.Update(p);
    }
    return out;
}

// Builds a ZIP64 extended field: id 1, a size of 8 bytes per value, then each value as eight bytes
// in the order given.
std::string Zip64Field(const std::vector<uint64_t>& values) {
    std::string field;
    Put16(field, 0x0001);
    Put16(field, static_cast<uint32_t>(values.size() * 8));
    for (uint64_t value : values) Put64(field, value);
    return field;
}

Archive Build(const std::vector<Entry>& entries, const Options& options) {
    Archive archive;
    std::string& out = archive.bytes;
    // Everything follows options.prefix, so every offset recorded in Archive counts from the start
    // of the whole byte string, prefix included.
    out = options.prefix;
    std::string central;
    for (const Entry& entry : entries) {
        Encoded encoded = Encode(entry);
        uint16_t nameLength = entry.nameLength.value_or(static_cast<uint16_t>(entry.name.size()));
        bool described = (encoded.flags & 0x8) != 0;
        // deferSizes also zeroes the CRC in the local header, not only the sizes.
        bool deferCrc = entry.deferCrc || entry.deferSizes;
        size_t localOffset = out.size();
        archive.localOffsets.push_back(localOffset);
        PutSignature(out, 3, 4);
        Put16(out, 20);
        Put16(out, encoded.flags);
        Put16(out, encoded.method);
        Put16(out, entry.modTime);
        Put16(out, entry.modDate);
        Put32(out, deferCrc ? 0 : encoded.crc);
        uint32_t compressed = entry.deferSizes ? 0 : encoded.compressed;
        uint32_t uncompressed = entry.deferSizes ? 0 : encoded.uncompressed;
        std::string extra = encoded.extra;
        if (entry.zip64) {
            // With zip64, the local sizes move into a ZIP64 field placed first, holding the real
            // values or 0 if deferred, and the header fields become 0xFFFFFFFF.
            extra = Zip64Field({uncompressed, compressed}) + extra;
            compressed = uncompressed = 0xFFFFFFFF;
        }
        Put32(out, compressed);
        Put32(out, uncompressed);
        Put16(out, nameLength);
        Put16(out, static_cast<uint32_t>(extra.size()));
        out += entry.name;
        out += extra;
        archive.dataOffsets.push_back(out.size());
        out += encoded.data;
        archive.dataEnds.push_back(out.size());
        // The descriptor holds the real CRC and the actual data length rather than any
        // compressed-size override, with eight-byte sizes when zip64 is set.
        if (described) {
            PutSignature(out, 7, 8);
            Put32(out, encoded.crc);
            if (entry.zip64) {
                Put64(out, encoded.data.size());
                Put64(out, encoded.uncompressed);
            } else {
                Put32(out, static_cast<uint32_t>(encoded.data.size()));
                Put32(out, encoded.uncompressed);
            }
        }

        // The central record uses 32-bit sizes, which may be overridden, with no extra field and
        // no comment. Its name length comes from options, so an override applies to every entry.
        PutSignature(central, 1, 2);
        Put16(central, 20);
        Put16(central, 20);
        Put16(central, encoded.flags);
        Put16(central, encoded.method);
        Put16(central, entry.modTime);
        Put16(central, entry.modDate);
        Put32(central, encoded.crc);
        Put32(central, encoded.compressed);
        Put32(central, encoded.uncompressed);
        Put16(central, options.centralNameLength.value_or(static_cast<uint16_t>(entry.name.size())));
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, 0);
        Put32(central, static_cast<uint32_t>(localOffset));
        central += entry.name;
    }
    // centralOffset marks where the directory starts, or would start, and is recorded even when
    // options.central leaves the directory out.
    archive.centralOffset = out.size();
    if (options.central) out += central;
    // The ZIP64 end record, with a fixed size field of 44, is followed by its locator, which
    // points back at it; both come before the classic end record.
    if (options.zip64End) {
        size_t zip64EndOffset = out.size();
        PutSignature(out, 6, 6);
        Put64(out, 44);
        Put16(out, 45);
        Put16(out, 45);
        Put32(out, 0);
        Put32(out, 0);
        Put64(out, entries.size());
        Put64(out, entries.size());
        Put64(out, options.central ? central.size() : 0);
        Put64(out, archive.centralOffset);
        PutSignature(out, 6, 7);
        Put32(out, 0);
        Put64(out, zip64EndOffset);
        Put32(out, 1);
    }
    archive.endOffset = out.size();
    if (options.endRecord) {
        PutSignature(out, 5, 6);
        Put16(out, 0);
        Put16(out, 0);
        // The entry count and directory size describe what was written; the entry count is
        // truncated to 16 bits.
        Put16(out, static_cast<uint32_t>(entries.size()));
        Put16(out, static_cast<uint32_t>(entries.size()));
        Put32(out, options.central ? static_cast<uint32_t>(central.size()) : 0);
        Put32(out, static_cast<uint32_t>(archive.centralOffset));
        Put16(out, static_cast<uint32_t>(options.comment.size()));
        out += options.comment;
    }
    // Trailing bytes come after the end record and its comment, so they also shift where the
    // archive ends.
    out += options.trailing;
    return archive;
}

}  // namespace zipw
