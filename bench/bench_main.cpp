// sfxbench: the engine's decoder, CRC-32 and decryption against zlib and
// libdeflate on the same data in one run, then whole extractions against the
// archivers. AES entries against OpenSSL. Usage: sfxbench [seconds-per-figure [extraction-rounds [part]]],
// part being "decoders" or "extraction" to run only that part.
#include <libdeflate.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "engine/decoders/inflate.h"
#include "engine/unzip_state.h"
#include "sample_text.h"
#include "whole_extraction.h"

namespace {

typedef std::vector<uint8_t> Bytes;

double minSeconds = 0.4;

// Processor time of this thread: the machine is shared, and wall time would
// count the other processes' turns.
double Now() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Rate in MB/s of `bytes` per call: calls repeated for at least `seconds`.
template <typename F>
double RoundRate(size_t bytes, double seconds, F& call) {
    int calls = 0;
    double start = Now(), elapsed = 0;
    do {
        call();
        ++calls;
        elapsed = Now() - start;
    } while (elapsed < seconds);
    return (double)bytes * calls / elapsed / 1e6;
}

// Best rate of each contender over several rounds that take turns, so that a
// change in the machine's speed falls on all of them alike; each round starts
// with the next contender, so that none always comes first.
enum { ROUNDS = 7 };
template <typename... F>
std::vector<double> BestRates(size_t bytes, F... calls) {
    const size_t n = sizeof...(calls);
    std::vector<double> best(n, 0.0);
    for (int round = 0; round < ROUNDS; ++round) {
        for (size_t turn = 0; turn < n; ++turn) {
            size_t chosen = (round + turn) % n, k = 0;
            auto one = [&](auto& call) {
                if (k++ != chosen) return;
                double rate = RoundRate(bytes, minSeconds / ROUNDS, call);
                if (rate > best[chosen]) best[chosen] = rate;
            };
            (one(calls), ...);
        }
    }
    return best;
}

Bytes ReadFile(const char* path, size_t limit) {
    Bytes b;
    FILE* f = fopen(path, "rb");
    if (!f) return b;
    b.resize(limit);
    b.resize(fread(b.data(), 1, limit, f));
    fclose(f);
    return b;
}

Bytes Repeat(const Bytes& b, size_t size) {
    Bytes out;
    if (b.empty()) return out;
    while (out.size() < size) out.insert(out.end(), b.begin(), b.end());
    out.resize(size);
    return out;
}

std::string SourceDir() { return SFX_SOURCE_DIR; }

Bytes TextSample(size_t size) {
    // Varied text rather than one file over and over: shuffled lines.
    std::vector<std::string> lines = SampleTextLines(SourceDir());
    std::mt19937 rng(5);
    std::string text;
    while (text.size() < size) text += lines[rng() % lines.size()];
    return Bytes(text.begin(), text.begin() + size);
}

Bytes BinarySample(size_t size) {
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/libstdc++.so.6", "/usr/bin/cmake", "/proc/self/exe"}) {
        Bytes b = ReadFile(path, size);
        if (b.size() >= size / 4) return Repeat(b, size);
    }
    return Bytes(size);
}

Bytes RandomSample(size_t size) {
    std::mt19937 rng(7);
    Bytes b(size);
    for (auto& x : b) x = (uint8_t)rng();
    return b;
}

// Long runs and short repeated records: what compresses a hundredfold.
Bytes RepetitiveSample(size_t size) {
    std::mt19937 rng(9);
    Bytes b;
    while (b.size() < size) {
        if (rng() % 2) {
            b.insert(b.end(), 200 + rng() % 4000, (uint8_t)(rng() % 3));
        } else {
            const char* record = "field=value;field=value;";
            for (int n = 0; n < 100; ++n) b.insert(b.end(), record, record + 24);
        }
    }
    b.resize(size);
    return b;
}

Bytes Deflate(const Bytes& data, int level, int strategy) {
    z_stream z;
    memset(&z, 0, sizeof z);
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
    Bytes out(deflateBound(&z, (uLong)data.size()) + 64);
    z.next_in = (Bytef*)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Bytes window(WINDOW_BUFFER_SIZE);

// Our decoder over memory, as the packed store runs it: input in one piece,
// output landing stage by stage in the destination.
bool OursDecode(const Bytes& in, Bytes& out) {
    unzipState.window = window.data();
    int result = InflateInMemory(in.data(), (uint32_t)in.size(), out.data());
    return result == INFLATE_OK && (size_t)(unzipState.stageCursor - out.data()) <= out.size();
}

bool ZlibDecode(const Bytes& in, Bytes& out) {
    z_stream z;
    memset(&z, 0, sizeof z);
    inflateInit2(&z, -15);
    z.next_in = (Bytef*)in.data();
    z.avail_in = (uInt)in.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

libdeflate_decompressor* decompressor;

bool LibdeflateDecode(const Bytes& in, Bytes& out, size_t size) {
    size_t got = 0;
    return libdeflate_deflate_decompress(decompressor, in.data(), in.size(), out.data(), size, &got) ==
               LIBDEFLATE_SUCCESS && got == size;
}

void BenchDecoders() {
    struct Class {
        const char* name;
        Bytes data;
        int level;
        int strategy;
    };
    const size_t size = 8 << 20;
    Bytes text = TextSample(size), binary = BinarySample(size);
    Bytes random = RandomSample(size), repetitive = RepetitiveSample(size);
    std::vector<Class> classes = {
        {"text", text, 6, Z_DEFAULT_STRATEGY},
        {"text, level 1", text, 1, Z_DEFAULT_STRATEGY},
        {"text, level 9", text, 9, Z_DEFAULT_STRATEGY},
        {"text, fixed codes", text, 6, Z_FIXED},
        {"text, huffman only", text, 6, Z_HUFFMAN_ONLY},
        {"binary", binary, 6, Z_DEFAULT_STRATEGY},
        {"incompressible", random, 6, Z_DEFAULT_STRATEGY},
        {"incompressible, level 0", random, 0, Z_DEFAULT_STRATEGY},
        {"repetitive", repetitive, 6, Z_DEFAULT_STRATEGY},
        {"repetitive, RLE", repetitive, 6, Z_RLE},
    };
    printf("Decoding raw Deflate (MB/s of output, best of %d turns; %zu MiB per class)\n", (int)ROUNDS, size >> 20);
    printf("%-26s %7s %9s %9s %11s %9s %9s\n", "input", "ratio", "ours", "zlib", "libdeflate", "ours/zl",
           "ours/ld");
    for (const Class& c : classes) {
        Bytes packed = Deflate(c.data, c.level, c.strategy);
        Bytes out(c.data.size() + IO_UNIT);
        if (!OursDecode(packed, out) || memcmp(out.data(), c.data.data(), c.data.size()) != 0) {
            printf("%-26s our decoder FAILED\n", c.name);
            continue;
        }
        std::vector<double> rates = BestRates(
            c.data.size(), [&] { OursDecode(packed, out); }, [&] { ZlibDecode(packed, out); },
            [&] { LibdeflateDecode(packed, out, c.data.size()); });
        double ours = rates[0], zlib = rates[1], ld = rates[2];
        printf("%-26s %6.1f%% %9.0f %9.0f %11.0f %9.2f %9.2f\n", c.name, 100.0 * packed.size() / c.data.size(),
               ours, zlib, ld, ours / zlib, ours / ld);
    }
}

void BenchCrc() {
    Bytes data = RandomSample(16 << 20);
    printf("\nCRC-32 (MB/s)\n");
    printf("%-26s %9s %9s %9s\n", "span", "ours", "zlib", "ours/zl");
    for (size_t span : {(size_t)IO_UNIT, (size_t)(16 << 20)}) {
        size_t total = data.size() - data.size() % span;
        volatile uLong sink = 0;
        std::vector<double> rates = BestRates(
            total,
            [&] {
                for (size_t at = 0; at < total; at += span) {
                    unzipState.crc = 0xFFFFFFFFu;
                    UpdateCrc(data.data() + at, (uint32_t)span);
                }
            },
            [&] {
                for (size_t at = 0; at < total; at += span) sink = crc32(0, data.data() + at, (uInt)span);
            });
        double ours = rates[0], zlib = rates[1];
        printf("%-26s %9.0f %9.0f %9.2f\n", span == IO_UNIT ? "2 KiB stages" : "16 MiB at once", ours, zlib,
               ours / zlib);
    }
}

void BenchDecryption() {
    Bytes data = RandomSample(4 << 20);
    char password[] = "password";
    InitKeys(password);
    double rate = BestRates(data.size(), [&] {
        for (size_t at = 0; at < data.size(); at += IO_UNIT) DecryptBuffer(data.data() + at, IO_UNIT);
    })[0];
    printf("\nTraditional decryption, 2 KiB fills: %.0f MB/s\n", rate);
}

// AES entries: the data deciphered and authenticated fill by fill, both
// ways, beside OpenSSL doing the same work (counter mode and HMAC-SHA1); and
// the key derivation each entry costs, whose goal is under 50 ms.
const char PASSWORD_TEXT[] = "benchmark";

void BenchAes() {
    Bytes data = RandomSample(4 << 20);
    unsigned char derived[66];
    const unsigned char salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Pbkdf2Sha1((const unsigned char*)PASSWORD_TEXT, 9, salt, 16, 1000, derived, sizeof derived);
    BuildAesTables();
    bool instructions = aesByInstructions;
    auto ours = [&] {
        ExpandAesKey(derived, 8);
        HmacStart(&unzipState.aes.mac, derived + 32, 32);
        for (size_t at = 0; at < data.size(); at += IO_UNIT) {
            Sha1Feed(&unzipState.aes.mac.run, data.data() + at, IO_UNIT);
            AesCtrRun(data.data() + at, IO_UNIT);
        }
    };
    EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
    unsigned char iv[16] = {1};
    auto openssl = [&] {
        EVP_EncryptInit_ex(cipher, EVP_aes_256_ctr(), nullptr, derived, iv);
        unsigned char code[20];
        unsigned codeLength = 0;
        HMAC(EVP_sha1(), derived + 32, 32, data.data(), data.size(), code, &codeLength);
        int length = 0;
        EVP_EncryptUpdate(cipher, data.data(), &length, data.data(), (int)data.size());
    };
    auto byTables = [&] {
        aesByInstructions = false;
        ours();
        aesByInstructions = instructions;
    };
    std::vector<double> rates = BestRates(data.size(), ours, byTables, openssl);
    EVP_CIPHER_CTX_free(cipher);
    printf("\nAES-256 decryption with HMAC-SHA1, 2 KiB fills (MB/s): ours %.0f (%s), ours by the S-box %.0f, "
           "OpenSSL %.0f; ours/OpenSSL %.2f\n",
           rates[0], instructions ? "AES instructions" : "no AES instructions here", rates[1], rates[2],
           rates[0] / rates[2]);
    // Key derivation: per entry, once per password and salt; ours each way
    // this processor allows (without the SHA instructions: vector lanes, or
    // one stream at a time as the product runs there).
    bool shaInstructions = sha1ByInstructions, vectors = sha1ByVectors;
    auto derive = [&] { Pbkdf2Sha1((const unsigned char*)PASSWORD_TEXT, 9, salt, 16, 1000, derived, sizeof derived); };
    auto deriveWay = [&](bool instructions, bool lanes) {
        sha1ByInstructions = instructions;
        sha1ByVectors = lanes;
        derive();
        sha1ByInstructions = shaInstructions;
        sha1ByVectors = vectors;
    };
    std::vector<double> derivations = BestRates(
        1, derive, [&] { deriveWay(false, vectors); }, [&] { deriveWay(false, false); },
        [&] { PKCS5_PBKDF2_HMAC_SHA1(PASSWORD_TEXT, 9, salt, 16, 1000, sizeof derived, derived); });
    printf("Key derivation of an AES-256 entry (PBKDF2-HMAC-SHA1, 1000 iterations, 66 bytes): ours %.3f ms (%s), "
           "without the SHA instructions %.3f ms (%s), one stream at a time %.3f ms; OpenSSL %.3f ms "
           "(goal: under 50 ms)\n",
           1e-3 / derivations[0], shaInstructions ? "SHA instructions" : "no SHA instructions here",
           1e-3 / derivations[1], vectors ? "vector lanes" : "no vector lanes here", 1e-3 / derivations[2],
           1e-3 / derivations[3]);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) minSeconds = atof(argv[1]);
    int wholeRounds = argc > 2 ? atoi(argv[2]) : 5;
    std::string part = argc > 3 ? argv[3] : "";
    BuildCrcTable();
    decompressor = libdeflate_alloc_decompressor();
    if (part != "extraction") {
        BenchDecoders();
        BenchCrc();
        BenchDecryption();
        BenchAes();
    }
    if (part != "decoders") BenchWholeExtraction(SourceDir(), wholeRounds);
    libdeflate_free_decompressor(decompressor);
    return 0;
}
