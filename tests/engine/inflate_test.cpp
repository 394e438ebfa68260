// The Deflate decoder against zlib on real and generated data, and on
// hand-made bitstreams for each way a stream can be malformed.
#include <gtest/gtest.h>
#include <zlib.h>

#include <stdio.h>
#include <string.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/decoders/huffman_table.h"
#include "engine/decoders/inflate.h"
#include "engine/decoders/inflate_internal.h"
#include "engine/unzip_state.h"
#include "support/zip_writer.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// ---------------------------------------------------------------------------
// Running the decoder in memory mode over a byte string.

struct Decoded {
    int result;
    Bytes output;
};

// Returns one static window buffer that outlives each decode, so what one stream leaves in it is
// what the next stream starts from, unless ClearWindow runs in between.
unsigned char* TestWindow() {
    static unsigned char window[WINDOW_BUFFER_SIZE];
    return window;
}

// Zero-fills the shared window, which matches the zero dictionary ZlibInflate gives zlib, so a
// back-reference reaching before the stream start reads zeros on both sides.
void ClearWindow() { memset(TestWindow(), 0, WINDOW_BUFFER_SIZE); }

// The window is left as the previous stream left it, as in the stub.
Decoded RunInflateOnce(const Bytes& input, size_t capacity) {
    // A one-byte buffer, so the decoder is handed a valid pointer with a length of zero when the
    // input is empty.
    static Bytes none(1);
    // The extra IO_UNIT bytes are room past the expected size; the check below allows output up to
    // that slack but no further.
    Bytes output(capacity + IO_UNIT);
    // The engine's own window pointer is saved here and restored before returning, so the global
    // unzipState is only borrowed for the call.
    unsigned char* engineWindow = unzipState.window;
    unzipState.window = TestWindow();
    // The decoder is run as for an unencrypted entry.
    unzipState.entryEncrypted = false;
    Decoded decoded;
    decoded.result = InflateInMemory(input.empty() ? none.data() : input.data(), (uint32_t)input.size(),
                                     output.data());
    // How much was written is read from stageCursor, which the decoder leaves just past its last
    // output byte; for an empty result this is zero.
    size_t produced = (size_t)(unzipState.stageCursor - output.data());
    EXPECT_LE(produced, capacity + IO_UNIT);
    output.resize(produced);
    decoded.output = output;
    unzipState.window = engineWindow;
    return decoded;
}

// Every stream goes through both fast loops, from the same window: the one
// of the machine's word and the 32-bit one the product's build runs. They
// must agree on the result, the output and the window left behind.
Decoded RunInflate(const Bytes& input, size_t capacity) {
    // A snapshot of the window before any run, so the second run can start from exactly the same
    // state as the first.
    Bytes before(TestWindow(), TestWindow() + WINDOW_BUFFER_SIZE);
    // The flag's current value is taken as the machine's default; it is restored after the narrow
    // run.
    bool machineWord = inflateNarrowWord;
    inflateNarrowWord = true;
    Decoded narrow = RunInflateOnce(input, capacity);
    Bytes narrowWindow(TestWindow(), TestWindow() + WINDOW_BUFFER_SIZE);
    inflateNarrowWord = machineWord;
    // If the default is already the narrow loop, a second run would repeat the first, so its
    // result is returned alone.
    if (machineWord) return narrow;
    // The window is put back as it was before the narrow run, because that run overwrote it.
    memcpy(TestWindow(), before.data(), before.size());
    Decoded wide = RunInflateOnce(input, capacity);
    EXPECT_EQ(wide.result, narrow.result) << "the 32-bit loop decodes differently";
    EXPECT_TRUE(wide.output == narrow.output) << "the 32-bit loop decodes differently";
    // Both loops must leave the same window, not just the same output, because later streams read
    // back from it.
    EXPECT_TRUE(Bytes(TestWindow(), TestWindow() + WINDOW_BUFFER_SIZE) == narrowWindow)
        << "the 32-bit loop leaves another window";
    // The default loop's result is returned; the checks above have already compared it with the
    // narrow one.
    return wide;
}

// zlib as the reference, with a window of zeros in front of the stream (our
// window starts zero-filled and distances are never checked against the
// output so far).
struct Reference {
    // True only when zlib reached the end of the stream.
    bool ok;
    // zlib's error text, or empty when zlib set none.
    std::string message;
    Bytes output;
};

// Decodes a raw Deflate stream with zlib into at most capacity bytes.
Reference ZlibInflate(const Bytes& input, size_t capacity) {
    z_stream z;
    memset(&z, 0, sizeof z);
    Reference ref;
    // A window-bits value of -15 selects a raw stream with no zlib header or checksum and a 32 KiB
    // window.
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    static const Bytes zeros(32768);
    // 32768 zero bytes as a preset dictionary stand in for the decoder's zero-filled window, so
    // references before the start decode the same way.
    EXPECT_EQ(inflateSetDictionary(&z, zeros.data(), (uInt)zeros.size()), Z_OK);
    // One byte past capacity: a stream longer than capacity then cannot reach its end, and ok
    // comes out false.
    ref.output.resize(capacity + 1);
    z.next_in = (Bytef*)input.data();
    z.avail_in = (uInt)input.size();
    z.next_out = ref.output.data();
    z.avail_out = (uInt)ref.output.size();
    // A single call with Z_FINISH; the stream has to end within this input and output, or the
    // result is not Z_STREAM_END.
    int rc = inflate(&z, Z_FINISH);
    ref.ok = rc == Z_STREAM_END;
    ref.message = z.msg ? z.msg : "";
    ref.output.resize(z.total_out);
    inflateEnd(&z);
    return ref;
}

// Compresses data to a raw Deflate stream; level, strategy and memLevel are passed straight to
// zlib.
Bytes ZlibDeflate(const Bytes& data, int level, int strategy, int memLevel = 8) {
    z_stream z;
    memset(&z, 0, sizeof z);
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, memLevel, strategy), Z_OK);
    // deflateBound gives the largest output for this input size; 64 spare bytes are added on top.
    Bytes out(deflateBound(&z, (uLong)data.size()) + 64);
    z.next_in = (Bytef*)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    // With the whole input and a large enough buffer, a single Z_FINISH call must finish the
    // stream.
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// ---------------------------------------------------------------------------
// Test data.

Bytes RandomBytes(size_t size, uint32_t seed) {
    // A fixed seed makes every data set the same on each run, so a failure can be repeated.
    std::mt19937 rng(seed);
    Bytes b(size);
    for (auto& x : b) x = (uint8_t)rng();
    return b;
}

// Words from a small vocabulary joined by spaces and occasional commas, giving text with many
// repeated strings.
Bytes TextLike(size_t size, uint32_t seed) {
    static const char* words[] = {"the", "window", "of", "decoder", "extract", "archive", "and",
                                  "Morvek", "entry", "folder", "a", "is", "to", "\n", "byte", "stream"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < size) {
        // Each pick is one of the 16 words; roughly one separator in seven is ", ".
        s += words[rng() % 16];
        s += (rng() % 7 == 0) ? ", " : " ";
    }
    // The loop overshoots by at most one word and separator, so the string is cut back to exactly
    // size bytes.
    return Bytes(s.begin(), s.begin() + size);
}

// Fixed 16-byte records: a counter, a small number, an aligned address-like value and a value of 0
// to 2, each written as four little-endian bytes.
Bytes Records(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    uint32_t counter = 0;
    while (b.size() < size) {
        uint32_t fields[4] = {counter++, (uint32_t)(rng() % 1000), (uint32_t)(0x00401000u + 16 * (rng() % 64)),
                              (uint32_t)(rng() % 3)};
        // Bytes go out lowest first, so f = 0x00401010 becomes 10 10 40 00.
        for (uint32_t f : fields)
            for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(f >> (8 * i)));
    }
    b.resize(size);
    return b;
}

// Runs of 1 to 600 copies of a byte from 0 to 3, which favour long matches at distance 1.
Bytes Runs(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < size) {
        uint8_t v = (uint8_t)(rng() % 4);
        size_t n = 1 + rng() % 600;
        b.insert(b.end(), n, v);
    }
    b.resize(size);
    return b;
}

// Reads at most limit bytes of a host file; a file that cannot be opened gives an empty result.
Bytes ReadHostFile(const std::string& path, size_t limit) {
    Bytes b;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return b;
    b.resize(limit);
    // The buffer is shrunk to what fread actually returned, so a file shorter than limit gives
    // just its own bytes.
    b.resize(fread(b.data(), 1, limit, f));
    fclose(f);
    return b;
}

// Real text: this file and the decoder's own sources; real machine code: the
// test program itself.
Bytes RealText() {
    // Files that cannot be read add nothing; the size check in the round-trip test then catches a
    // set that came out too small.
    Bytes all;
    for (const char* name : {"/tests/engine/inflate_test.cpp", "/src/engine/decoders/inflate.cpp",
                             "/src/engine/decoders/inflate_codes.cpp", "/src/engine/decoders/huffman_table.cpp",
                             "/src/engine/unzip_state.h"}) {
        Bytes b = ReadHostFile(std::string(SFX_SOURCE_DIR) + name, 1 << 20);
        all.insert(all.end(), b.begin(), b.end());
    }
    return all;
}

// The running test executable read through /proc/self/exe, limited to 300000 bytes.
Bytes RealBinary() { return ReadHostFile("/proc/self/exe", 300000); }

// Decodes compressed with exactly data.size() bytes of capacity and requires a success result and
// output identical to data.
void ExpectRoundTrip(const Bytes& data, const Bytes& compressed, const std::string& what) {
    Decoded d = RunInflate(compressed, data.size());
    ASSERT_EQ(d.result, INFLATE_OK) << what;
    ASSERT_EQ(d.output.size(), data.size()) << what;
    ASSERT_TRUE(d.output == data) << what << ": output differs";
}

// ---------------------------------------------------------------------------
// Writing bitstreams by hand.

struct BitWriter {
    // Whole bytes written so far.
    Bytes bytes;
    // Bits not yet written as a byte, with the first bit written in bit 0.
    uint32_t pending = 0;
    // How many bits of pending are in use, from 0 to 7.
    int pendingBits = 0;

    // Header fields and extra bits: least significant bit first.
    void Put(uint32_t value, int n) {
        // Example: Put(5, 3) writes 1, 0, 1, the order Deflate uses for header fields and extra
        // bits.
        for (int i = 0; i < n; ++i) PutBit((value >> i) & 1);
    }
    // Huffman codes: most significant bit first.
    void PutCode(uint32_t code, int length) {
        // Example: PutCode(6, 3) writes 1, 1, 0, because Deflate sends Huffman codes starting from
        // their most significant bit.
        for (int i = length - 1; i >= 0; --i) PutBit((code >> i) & 1);
    }
    void PutBit(uint32_t bit) {
        // Bits fill each byte from bit 0 upward, as Deflate packs them.
        pending |= bit << pendingBits;
        if (++pendingBits == 8) {
            bytes.push_back((uint8_t)pending);
            pending = 0;
            pendingBits = 0;
        }
    }
    // Pads with zero bits up to a byte boundary; when already aligned it writes nothing.
    void AlignToByte() {
        while (pendingBits != 0) PutBit(0);
    }
    void PutByte(uint8_t b) { Put(b, 8); }
    // Pads the last partial byte with zeros and returns the bytes.
    Bytes Finish() {
        AlignToByte();
        return bytes;
    }
};

// Canonical codes of RFC 1951 from code lengths.
std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
    // count[l] is how many symbols have length l; lengths of 0 to 15 are assumed.
    int count[16] = {0};
    for (int l : lengths) count[l]++;
    // Zero-length symbols get no code, so they must not move the first code of length 1.
    count[0] = 0;
    uint32_t next[16] = {0};
    uint32_t code = 0;
    for (int bits = 1; bits < 16; ++bits) {
        // The first code of each length follows the codes of the length below it, shifted left by
        // one. Example: lengths {2, 1, 3, 3} give next[1] = 0, next[2] = 2 and next[3] = 6.
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

// A prefix code built from per-symbol lengths, with its canonical code values kept next to them.
struct Code {
    std::vector<int> lengths;
    std::vector<uint32_t> codes;
    explicit Code(const std::vector<int>& l) : lengths(l), codes(CanonicalCodes(l)) {}
    // Writes a symbol's code MSB first; a symbol with length 0 writes no bits at all.
    void Put(BitWriter& w, int symbol) const { w.PutCode(codes[symbol], lengths[symbol]); }
};

std::vector<int> FixedLiteralLengths() {
    std::vector<int> l(288);
    // The fixed literal/length code: 0..143 get 8 bits, 144..255 get 9, 256..279 get 7 and
    // 280..287 get 8. It also covers 286 and 287, which the malformed cases send.
    for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    return l;
}

// Built once on first use and shared by every fixed-block stream in the tests.
const Code& FixedLiterals() {
    static const Code code(FixedLiteralLengths());
    return code;
}
const Code& FixedDistances() {
    // The fixed distance code: 32 symbols of 5 bits each, including 30 and 31, which are not valid
    // distances.
    static const Code code(std::vector<int>(32, 5));
    return code;
}

// A complete code-length code: symbols 0..12 get 4 bits, 13..18 get 5.
std::vector<int> DefaultCodeLengthLengths() {
    // Complete: 13 codes of 4 bits and 6 of 5 bits fill 26/32 + 6/32 of the code space.
    std::vector<int> l(19);
    for (int s = 0; s < 19; ++s) l[s] = s < 13 ? 4 : 5;
    return l;
}

// The order in which a dynamic header sends the 3-bit code-length lengths, indexed by code-length
// symbol.
const int CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// One code-length symbol with its repeat bits.
struct LengthOp {
    // A code-length symbol: 0..15 give a length, 16 repeats the previous length, 17 and 18 write
    // runs of zeros.
    int symbol;
    // The repeat count minus its base (3 for symbol 16 and 17, 11 for symbol 18); it is not used
    // for symbols 0..15.
    int extra;
};

// Sends each length as its own symbol, with no repeats.
std::vector<LengthOp> PlainLengthOps(const std::vector<int>& lengths) {
    std::vector<LengthOp> ops;
    for (int l : lengths) ops.push_back({l, 0});
    return ops;
}

// Writes a dynamic block header. `ops` is the code-length sequence as sent.
void PutDynamicHeader(BitWriter& w, bool last, int literalCount, int distanceCount,
                      const std::vector<int>& codeLengthLengths, const std::vector<LengthOp>& ops,
                      int codeLengthCount = 19) {
    // The BFINAL bit, then BTYPE 2 for a dynamic block.
    w.Put(last, 1);
    w.Put(2, 2);
    // The counts are sent as offsets in 5, 5 and 4 bits, so 288 literal/length codes go out as 31
    // and 32 distance codes as 31, both outside what the format allows.
    w.Put(literalCount - 257, 5);
    w.Put(distanceCount - 1, 5);
    w.Put(codeLengthCount - 4, 4);
    // Only the first codeLengthCount entries of the fixed order are sent; a decoder treats the
    // rest as zero.
    for (int i = 0; i < codeLengthCount; ++i) w.Put(codeLengthLengths[CODE_LENGTH_ORDER[i]], 3);
    // The code-length code is built from the full 19 lengths, whatever codeLengthCount is.
    Code cl(codeLengthLengths);
    for (const LengthOp& op : ops) {
        cl.Put(w, op.symbol);
        // Extra bits for repeats: 2 bits for 16 (3..6 copies), 3 for 17 (3..10 zeros), 7 for 18
        // (11..138 zeros).
        if (op.symbol == 16) w.Put(op.extra, 2);
        if (op.symbol == 17) w.Put(op.extra, 3);
        if (op.symbol == 18) w.Put(op.extra, 7);
    }
}

void PutDynamicHeader(BitWriter& w, bool last, const std::vector<int>& literalLengths,
                      const std::vector<int>& distanceLengths) {
    // Literal/length and distance lengths are sent as one sequence, so a repeat may run across the
    // boundary between them.
    std::vector<int> all(literalLengths);
    all.insert(all.end(), distanceLengths.begin(), distanceLengths.end());
    PutDynamicHeader(w, last, (int)literalLengths.size(), (int)distanceLengths.size(),
                     DefaultCodeLengthLengths(), PlainLengthOps(all));
}

// Writes a stored block; a non-negative nlenOverride replaces the correct one's-complement NLEN.
void PutStored(BitWriter& w, bool last, const Bytes& data, int nlenOverride = -1) {
    w.Put(last, 1);
    w.Put(0, 2);
    w.AlignToByte();
    // After byte alignment LEN goes out in 16 bits, low byte first; NLEN should be its complement,
    // so LEN 5 gives 0xFFFA.
    w.Put((uint32_t)data.size(), 16);
    w.Put(nlenOverride >= 0 ? (uint32_t)nlenOverride : (~(uint32_t)data.size()) & 0xFFFF, 16);
    for (uint8_t b : data) w.PutByte(b);
}

// A length/distance pair in a block whose codes are given; length 3..258,
// distance 1..32768.
void PutMatch(BitWriter& w, const Code& literals, const Code& distances, int length, int distance) {
    // Base lengths and extra-bit counts for symbols 257..285, and base distances and extra bits
    // for distance symbols 0..29.
    static const int lbase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                                  35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int lext[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const int dbase[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193,
                                  257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static const int dext[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
                                 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    // Finds the last length symbol whose base is not above the length. Example: 20 stops at index
    // 12 (base 19), which is symbol 269 with 2 extra bits of value 1.
    int ls = 28;
    while (lbase[ls] > length) --ls;
    // Length 258 has its own symbol, 285, with no extra bits, and not symbol 284 with a 31 offset.
    if (length == 258) ls = 28;
    else if (ls == 28) ls = 27;
    literals.Put(w, 257 + ls);
    w.Put(length - lbase[ls], lext[ls]);
    int ds = 29;
    while (dbase[ds] > distance) --ds;
    distances.Put(w, ds);
    w.Put(distance - dbase[ds], dext[ds]);
}

// ---------------------------------------------------------------------------
// Differential tests against zlib.

TEST(InflateRoundTrip, EveryLevelAndStrategyOnEveryDataClass) {
    // One named data set, so failure messages name their source.
    struct Source {
        const char* name;
        Bytes data;
    };
    std::vector<Source> sources = {
        {"random", RandomBytes(70000, 1)},
        {"text", TextLike(150000, 2)},
        {"records", Records(120000, 3)},
        {"runs", Runs(200000, 4)},
        {"real text", RealText()},
        {"real binary", RealBinary()},
    };
    // Level 0 writes only stored blocks, whatever the strategy, so it is run once, with the
    // default strategy.
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    for (const Source& source : sources) {
        // Guards against an empty or too-small data set, for example when a host file could not be
        // read.
        ASSERT_GT(source.data.size(), 10000u) << source.name;
        for (int level = 0; level <= 9; ++level) {
            for (int strategy : strategies) {
                if (level == 0 && strategy != Z_DEFAULT_STRATEGY) continue;
                // Each stream starts from a zeroed window, because zlib is given the same zeros
                // and nothing should carry over from the previous stream.
                ClearWindow();
                std::string what = std::string(source.name) + " level " + std::to_string(level) +
                                   " strategy " + std::to_string(strategy);
                ExpectRoundTrip(source.data, ZlibDeflate(source.data, level, strategy), what);
            }
        }
    }
}

// Stream and block sizes around the window's size, with small memLevel for
// many small blocks.
TEST(InflateRoundTrip, SizesAroundTheWindow) {
    Bytes text = TextLike(70000, 7);
    Bytes random = RandomBytes(70000, 8);
    // Sizes of zero, one and two bytes, and sizes just below, at and above 2048, 32768 and 65536.
    for (size_t size : {0, 1, 2, 257, 2047, 2048, 2049, 32767, 32768, 32769, 65535, 65536, 65537}) {
        for (const Bytes* source : {&text, &random}) {
            Bytes data(source->begin(), source->begin() + size);
            for (int level : {0, 1, 6}) {
                // memLevel 1 gives zlib small internal buffers, so blocks end often; memLevel 9
                // gives large ones and fewer blocks.
                for (int memLevel : {1, 9}) {
                    ExpectRoundTrip(data, ZlibDeflate(data, level, Z_DEFAULT_STRATEGY, memLevel),
                                    "size " + std::to_string(size) + " level " + std::to_string(level));
                }
            }
        }
    }
}

// Every way of splitting a text stream into two flush-separated halves puts
// block boundaries, stored blocks and empty blocks at odd bit positions.
TEST(InflateRoundTrip, FlushedBlocksOfEveryKind) {
    // 40000 bytes cut into pieces of 1, 100, 999, 5000, 3 and 20000 with a flush after each; the
    // remaining 4898 go with Z_FINISH.
    Bytes data = TextLike(40000, 11);
    // Sync and full flushes add an empty stored block, a partial flush adds empty fixed blocks,
    // and Z_BLOCK ends the block without byte alignment.
    for (int flush : {Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_PARTIAL_FLUSH, Z_BLOCK}) {
        for (int level : {1, 6, 9}) {
            z_stream z;
            memset(&z, 0, sizeof z);
            ASSERT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
            // 100000 bytes is taken as enough for 40000 bytes of text at any of these levels;
            // deflate returning Z_OK and then Z_STREAM_END confirms it.
            Bytes out(100000);
            z.next_out = out.data();
            z.avail_out = (uInt)out.size();
            size_t at = 0;
            for (size_t piece : {1, 100, 999, 5000, 3, 20000}) {
                z.next_in = data.data() + at;
                z.avail_in = (uInt)piece;
                at += piece;
                ASSERT_EQ(deflate(&z, flush), Z_OK);
            }
            z.next_in = data.data() + at;
            z.avail_in = (uInt)(data.size() - at);
            ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
            out.resize(z.total_out);
            deflateEnd(&z);
            ExpectRoundTrip(data, out, "flush " + std::to_string(flush));
        }
    }
}

// Stored pieces between coded ones. In memory mode a stored block goes
// straight to the output and the window gets its tail back only when a
// coded block follows, which refers to it from up to 32 KiB away; pieces
// start and end on both sides of the window's wrap.
typedef std::vector<std::pair<size_t, int>> Pieces;

const std::vector<Pieces>& MixedLevelPlans() {
    // Each plan is a list of (byte count, level) pairs; level 0 gives stored pieces. The sizes put
    // piece boundaries before, on and after multiples of 32768.
    static const std::vector<Pieces> plans = {
        {{1000, 9}, {40000, 0}, {5000, 9}, {70000, 0}, {3, 6}, {30000, 0}, {100, 1}, {32768, 0}, {20000, 9}},
        {{5, 0}, {200, 9}, {32767, 0}, {2, 9}, {40000, 0}, {1, 6}},
        {{32768, 9}, {1, 0}, {32767, 9}, {65536, 0}, {7, 9}},
        {{20000, 0}, {20000, 1}, {20000, 0}, {20000, 1}},
    };
    return plans;
}

TEST(InflateRoundTrip, StoredPiecesBetweenCodedOnes) {
    Bytes data = TextLike(260000, 13);
    std::string text(data.begin(), data.end());
    for (size_t k = 0; k < MixedLevelPlans().size(); ++k) {
        // Compresses consecutive slices of the text, each at its own level, into a single stream.
        std::string packed = zipw::DeflateInPieces(text, MixedLevelPlans()[k]);
        ClearWindow();
        ExpectRoundTrip(data, Bytes(packed.begin(), packed.end()), "plan " + std::to_string(k));
    }
}

// ---------------------------------------------------------------------------
// Malformed and unusual streams.

struct StreamCase {
    // Label used in failure messages; several cases share one label.
    const char* name;
    // Builds the input when the case is run.
    std::function<Bytes()> build;
    // The result the decoder must return for this input.
    int result;
    Bytes output;  // what the decoder hands over, also when it fails
};

// A final fixed block: BFINAL 1, BTYPE 1, the body's symbols, then end of block (256).
Bytes FixedBlockWith(const std::function<void(BitWriter&)>& body) {
    BitWriter w;
    w.Put(1, 1);
    w.Put(1, 2);
    body(w);
    FixedLiterals().Put(w, 256);
    return w.Finish();
}

// A dynamic block with literals 'a' and 'b' and end of block; distance code as
// given; the body uses the codes.
Bytes DynamicBlockWith(const std::vector<int>& distanceLengths,
                       const std::function<void(BitWriter&, const Code&, const Code&)>& body) {
    // Four codes of 2 bits ('a', 'b', 256 and 257) fill the code space, so the literal/length code
    // is complete.
    std::vector<int> lit(257, 0);
    lit['a'] = 2;
    lit['b'] = 2;
    lit[256] = 2;
    // Growing the vector to 258 entries brings symbol 257 (a match of length 3) into the code.
    lit.resize(258, 0);
    lit[257] = 2;  // length 3
    BitWriter w;
    PutDynamicHeader(w, true, lit, distanceLengths);
    Code literals(lit), distances(distanceLengths);
    body(w, literals, distances);
    literals.Put(w, 256);
    return w.Finish();
}

Bytes Ab() { return Bytes{'a', 'b'}; }

std::vector<StreamCase> MalformedCases() {
    std::vector<StreamCase> cases;
    // An empty non-final stored block is legal; the final block's two bytes are the whole output.
    cases.push_back({"empty stored block, then a final one", [] {
                         BitWriter w;
                         PutStored(w, false, {});
                         PutStored(w, true, {'x', 'y'});
                         return w.Finish();
                     },
                     INFLATE_OK, Bytes{'x', 'y'}});
    // NLEN 5 instead of 0xFFFA, which fails the complement check.
    cases.push_back({"stored NLEN equal to LEN", [] {
                         BitWriter w;
                         PutStored(w, true, {1, 2, 3, 4, 5}, 5);
                         return w.Finish();
                     },
                     INFLATE_BAD_DATA, {}});
    // The look-ahead before an end code may leave whole bytes in the bit
    // buffer (an 11-bit primary width, a 1-bit end code), so the length and
    // its complement of the stored block after it come from there, not
    // straight from the loaded input: the check holds on that path too.
    for (int literals : {0, 3, 6}) {
        // The end code is 1 bit and the longest code 11 bits; the lengths 1, 2..11 and 11 fill the
        // code space exactly, so the code is complete.
        cases.push_back({"stored NLEN equal to LEN after read-ahead bytes", [literals] {
                             // End code 1 bit, then 'a'..'j' of 2..11 bits and 'k' of 11.
                             std::vector<int> lit(257, 0);
                             lit[256] = 1;
                             for (int i = 0; i < 10; ++i) lit['a' + i] = 2 + i;
                             lit['k'] = 11;
                             BitWriter w;
                             // A non-final dynamic block with a single 1-bit distance code, which
                             // the block never uses.
                             PutDynamicHeader(w, false, lit, {1});
                             Code codes(lit);
                             // Zero, three or six literals before the end code move the stored
                             // block's header to different bit positions.
                             for (int i = 0; i < literals; ++i) codes.Put(w, 'a');
                             codes.Put(w, 256);
                             PutStored(w, true, {1, 2, 3, 4, 5}, 5);
                             return w.Finish();
                         },
                         INFLATE_BAD_DATA, {}});
    }
    // BTYPE 3 is reserved; the 16 zero bits give the decoder something to read after the header.
    cases.push_back({"block type 3", [] {
                         BitWriter w;
                         w.Put(1, 1);
                         w.Put(3, 2);
                         w.Put(0, 16);
                         return w.Finish();
                     },
                     INFLATE_BAD_CODE, {}});
    // The 5-bit field can say up to 288 literal/length codes, but only 286 are allowed.
    for (int literalCount : {287, 288}) {
        cases.push_back({"literal/length count above 286", [literalCount] {
                             BitWriter w;
                             PutDynamicHeader(w, true, literalCount, 1, DefaultCodeLengthLengths(), {});
                             // Padding only; the counts should be rejected before any code lengths
                             // are read.
                             w.Put(0, 32);
                             return w.Finish();
                         },
                         INFLATE_BAD_DATA, {}});
    }
    // The 5-bit field can say up to 32 distance codes, but only 30 are allowed.
    for (int distanceCount : {31, 32}) {
        cases.push_back({"distance count above 30", [distanceCount] {
                             BitWriter w;
                             PutDynamicHeader(w, true, 257, distanceCount, DefaultCodeLengthLengths(), {});
                             w.Put(0, 32);
                             return w.Finish();
                         },
                         INFLATE_BAD_DATA, {}});
    }
    // Literal/length lengths 'a', 'b', 256 and 257 of 2 bits after `lead` has
    // written the 97 lengths in front of 'a'; then the distance lengths.
    auto lengthOps = [](std::vector<LengthOp> lead, const std::vector<LengthOp>& distanceOps) {
        // The lengths of symbols 0..96 come from lead; 'a' and 'b' are 97 and 98.
        std::vector<LengthOp> ops = lead;
        ops.push_back({2, 0});          // 'a'
        ops.push_back({2, 0});          // 'b'
        // Symbol 18 with extra 127 means 138 zeros, covering symbols 99..236.
        ops.push_back({18, 138 - 11});  // 99..236
        // Extra 8 means 19 zeros, covering symbols 237..255.
        ops.push_back({18, 19 - 11});   // 237..255
        ops.push_back({2, 0});          // 256
        ops.push_back({2, 0});          // 257
        ops.insert(ops.end(), distanceOps.begin(), distanceOps.end());
        return ops;
    };
    // Decodes to "ab" when the header is accepted; distanceCount decides how many distance lengths
    // the ops must fill.
    auto abStream = [](const std::vector<LengthOp>& ops, int distanceCount) {
        BitWriter w;
        // 258 literal/length lengths, so symbol 257 is the last of them.
        PutDynamicHeader(w, true, 258, distanceCount, DefaultCodeLengthLengths(), ops);
        std::vector<int> lit(258, 0);
        lit['a'] = lit['b'] = lit[256] = lit[257] = 2;
        Code literals(lit);
        literals.Put(w, 'a');
        literals.Put(w, 'b');
        literals.Put(w, 256);
        return w.Finish();
    };
    // Symbol 18 with extra 86: 97 zeros for symbols 0..96.
    const std::vector<LengthOp> zeros97 = {{18, 97 - 11}};
    // Symbol 16 with extra 3 asks for 6 copies when there is no previous length. This decoder
    // counts them as zeros, and 91 more zeros bring the total to 97.
    cases.push_back({"code-length repeat 16 first writes zeros",
                     [=] { return abStream(lengthOps({{16, 3}, {18, 91 - 11}}, {{1, 0}}), 1); }, INFLATE_OK, Ab()});
    // With 4 distance codes: one length of 2, then symbol 16 repeats it 3 times, filling all four
    // with a complete code.
    cases.push_back({"length repeat ending exactly at the last distance length",
                     [=] { return abStream(lengthOps(zeros97, {{2, 0}, {16, 0}}), 4); }, INFLATE_OK, Ab()});
    // One length of 1, then 3 zeros: the last distance length is reached exactly, and a single
    // 1-bit code is accepted.
    cases.push_back({"zero repeat ending exactly at the last distance length",
                     [=] { return abStream(lengthOps(zeros97, {{1, 0}, {17, 0}}), 4); }, INFLATE_OK, Ab()});
    // Symbol 17 with extra 1 gives 4 zeros, one more than the three distance lengths that remain.
    cases.push_back({"repeat running past the last distance length",
                     [=] { return abStream(lengthOps(zeros97, {{1, 0}, {17, 1}}), 4); }, INFLATE_BAD_DATA, {}});
    cases.push_back({"repeat running from literal into distance lengths", [=] {
                         std::vector<LengthOp> ops = lengthOps(zeros97, {});
                         // Takes out the op for symbol 257 so that the repeat below covers it.
                         ops.pop_back();
                         // Symbol 16 with extra 0 gives 3 copies of 256's length 2, which fill
                         // symbol 257 and distance lengths 0 and 1; two more lengths of 2 make a
                         // complete distance code.
                         ops.push_back({16, 0});  // 257 and the first two distance lengths: 2 bits
                         ops.push_back({2, 0});
                         ops.push_back({2, 0});
                         return abStream(ops, 4);
                     },
                     INFLATE_OK, Ab()});
    cases.push_back({"single one-bit distance code used", [] {
                         return DynamicBlockWith({1}, [](BitWriter& w, const Code& l, const Code& d) {
                             l.Put(w, 'a');
                             l.Put(w, 257);
                             // The match copies 'a' three times from distance 1, giving four 'a's.
                             d.Put(w, 0);  // distance 1, length 3
                         });
                     },
                     INFLATE_OK, Bytes{'a', 'a', 'a', 'a'}});
    // With only symbol 0 at 1 bit, the pattern 1 stands for nothing; sending it must fail instead
    // of giving some distance.
    cases.push_back({"free pattern of a single one-bit distance code", [] {
                         return DynamicBlockWith({1}, [](BitWriter& w, const Code& l, const Code&) {
                             l.Put(w, 'a');
                             l.Put(w, 257);
                             // Written directly because no symbol has this pattern.
                             w.PutCode(1, 1);
                         });
                     },
                     INFLATE_BAD_DATA, {}});
    cases.push_back({"incomplete literal/length code", [] {
                         std::vector<int> lit(257, 0);
                         lit['a'] = 2;
                         // Half the code space is left unused, and more than one code is used, so
                         // it is not a single-code case either.
                         lit[256] = 2;  // two of four 2-bit patterns
                         BitWriter w;
                         PutDynamicHeader(w, true, lit, {1});
                         w.Put(0, 16);
                         return w.Finish();
                     },
                     INFLATE_BAD_DATA, {}});
    // Four 1-bit codes need twice the space there is.
    cases.push_back({"over-subscribed literal/length code", [] {
                         std::vector<int> lit(257, 0);
                         lit['a'] = lit['b'] = lit['c'] = 1;
                         lit[256] = 1;
                         BitWriter w;
                         PutDynamicHeader(w, true, lit, {1});
                         w.Put(0, 16);
                         return w.Finish();
                     },
                     INFLATE_BAD_CODE, {}});
    // Two 2-bit distance codes fill half the space; the block is refused even though it has no
    // matches.
    cases.push_back({"incomplete distance code", [] {
                         return DynamicBlockWith({2, 2}, [](BitWriter&, const Code&, const Code&) {});
                     },
                     INFLATE_BAD_DATA, {}});
    cases.push_back({"over-subscribed distance code", [] {
                         return DynamicBlockWith({1, 1, 1}, [](BitWriter&, const Code&, const Code&) {});
                     },
                     INFLATE_BAD_CODE, {}});
    // A distance code of all zeros is accepted while the block has only literals.
    cases.push_back({"empty distance code with literals only", [] {
                         return DynamicBlockWith({0}, [](BitWriter& w, const Code& l, const Code&) {
                             l.Put(w, 'b');
                         });
                     },
                     INFLATE_OK, Bytes{'b'}});
    cases.push_back({"empty distance code used by a match", [] {
                         return DynamicBlockWith({0}, [](BitWriter& w, const Code& l, const Code&) {
                             l.Put(w, 'b');
                             l.Put(w, 257);
                             // Bits in the place of the missing distance code, which cannot be
                             // decoded.
                             w.Put(0, 8);
                         });
                     },
                     INFLATE_BAD_DATA, {}});
    cases.push_back({"empty literal/length code", [] {
                         BitWriter w;
                         PutDynamicHeader(w, true, std::vector<int>(257, 0), {1});
                         w.Put(0, 16);
                         return w.Finish();
                     },
                     INFLATE_BAD_DATA, {}});
    // All 19 code-length lengths are zero, so no literal/length or distance length can be read.
    cases.push_back({"empty code-length code", [] {
                         BitWriter w;
                         PutDynamicHeader(w, true, 257, 1, std::vector<int>(19, 0), {});
                         w.Put(0, 16);
                         return w.Finish();
                     },
                     INFLATE_BAD_DATA, {}});
    // Two 2-bit codes fill half the code-length code space.
    cases.push_back({"incomplete code-length code", [] {
                         std::vector<int> cl(19, 0);
                         cl[0] = 2;
                         cl[8] = 2;
                         BitWriter w;
                         PutDynamicHeader(w, true, 257, 1, cl, {});
                         w.Put(0, 16);
                         return w.Finish();
                     },
                     INFLATE_BAD_DATA, {}});
    // Three 1-bit codes are more than the code space holds.
    cases.push_back({"over-subscribed code-length code", [] {
                         std::vector<int> cl(19, 0);
                         cl[0] = cl[8] = cl[9] = 1;
                         BitWriter w;
                         PutDynamicHeader(w, true, 257, 1, cl, {});
                         w.Put(0, 16);
                         return w.Finish();
                     },
                     INFLATE_BAD_CODE, {}});
    // Only symbol 8 has a code; the 1 bit sent next is the pattern it leaves free.
    cases.push_back({"free pattern of a one-bit code-length code", [] {
                         std::vector<int> cl(19, 0);
                         cl[8] = 1;
                         BitWriter w;
                         PutDynamicHeader(w, true, 257, 1, cl, {});
                         w.PutCode(1, 1);
                         w.Put(0, 16);
                         return w.Finish();
                     },
                     INFLATE_BAD_DATA, {}});
    // Both symbols have codes in the fixed code but no meaning in the format.
    for (int symbol : {286, 287}) {
        cases.push_back({"fixed literal/length symbol 286 or 287", [symbol] {
                             return FixedBlockWith([symbol](BitWriter& w) { FixedLiterals().Put(w, symbol); });
                         },
                         INFLATE_BAD_DATA, {}});
    }
    for (int symbol : {30, 31}) {
        cases.push_back({"fixed distance symbol 30 or 31", [symbol] {
                             return FixedBlockWith([symbol](BitWriter& w) {
                                 // A literal before the match, so the invalid distance follows a
                                 // real output byte.
                                 FixedLiterals().Put(w, 'z');
                                 FixedLiterals().Put(w, 257);
                                 FixedDistances().Put(w, symbol);
                             });
                         },
                         INFLATE_BAD_DATA, {}});
    }
    // The lengths 1, 2..9 and 9 fill the code space exactly, so the code is complete.
    cases.push_back({"final end code in the last byte, one bit long", [] {
                         // End of block 1 bit, the longest code 9 bits: the look-ahead
                         // for the end code reaches past the last byte.
                         std::vector<int> lit(257, 0);
                         lit[256] = 1;
                         for (int i = 0; i < 8; ++i) lit['a' + i] = 2 + i;
                         lit['i'] = 9;
                         BitWriter w;
                         PutDynamicHeader(w, true, lit, {1});
                         Code literals(lit);
                         literals.Put(w, 'a');
                         literals.Put(w, 256);
                         return w.Finish();
                     },
                     INFLATE_OK, Bytes{'a'}});
    // The stored byte is handed over, but the stream stops without a final block.
    cases.push_back({"input ending before the final block", [] {
                         BitWriter w;
                         PutStored(w, false, {'x'});
                         return w.Finish();
                     },
                     INFLATE_BAD_DATA, Bytes{'x'}});
    cases.push_back({"input ending inside a stored block", [] {
                         BitWriter w;
                         PutStored(w, true, Bytes(100, 'q'));
                         Bytes b = w.Finish();
                         // Removing the last byte leaves 99 of the 100 stored bytes; those are
                         // passed on even though the result is an error.
                         b.resize(b.size() - 1);
                         return b;
                     },
                     INFLATE_BAD_DATA, Bytes(99, 'q')});
    cases.push_back({"end code made of filler past the input", [] {
                         // Fixed block: 'a', then the 7-bit end code would follow;
                         // a last byte of zeros repeated as filler would decode
                         // as that end code.
                         BitWriter w;
                         w.Put(1, 1);
                         w.Put(1, 2);
                         FixedLiterals().Put(w, 'a');
                         // 3 header bits plus the 8-bit 'a' reach 11 bits; padding to 16 and then
                         // removing the zero byte ends the input right after 'a'.
                         w.AlignToByte();
                         w.PutByte(0);
                         Bytes b = w.Finish();
                         // The end code, seven zero bits, would come only from bits past the
                         // input; 'a' itself is not handed over.
                         b.pop_back();
                         return b;
                     },
                     INFLATE_BAD_DATA, {}});
    // No bytes at all; RunInflateOnce passes a valid one-byte buffer with a length of zero.
    cases.push_back({"empty input", [] { return Bytes(); }, INFLATE_BAD_DATA, {}});
    return cases;
}

// Every case starts from a zeroed window with 64 KiB of output capacity.
TEST(InflateMalformed, EachCaseGivesItsResult) {
    for (const StreamCase& c : MalformedCases()) {
        ClearWindow();
        Bytes input = c.build();
        Decoded d = RunInflate(input, 1 << 16);
        EXPECT_EQ(d.result, c.result) << c.name;
        // A failed stream hands over nothing but the stored data that arrived
        // (which memory mode passes on at once); never filler.
        EXPECT_TRUE(d.output == c.output) << c.name;
    }
}

// Where zlib and this decoder agree on the format, they agree on every case.
TEST(InflateMalformed, AgreesWithZlibExceptOnALeadingRepeat) {
    for (const StreamCase& c : MalformedCases()) {
        // zlib rejects a repeat with no previous length, which this decoder accepts as zeros.
        if (std::string(c.name).find("repeat 16 first") != std::string::npos) continue;  // zlib refuses it
        ClearWindow();
        Bytes input = c.build();
        Reference ref = ZlibInflate(input, 1 << 16);
        // Only success or failure is compared, not the kind of error.
        EXPECT_EQ(ref.ok, c.result == INFLATE_OK) << c.name << " zlib: " << ref.message;
    }
}

// ---------------------------------------------------------------------------
// The window: back-references across streams and at its full reach.

TEST(InflateWindow, DistanceOf32768CopiesTheByteWrittenThatFarBack) {
    // 32768 random bytes sent as two stored blocks of 30000 and 2768, so the window is exactly
    // full when the fixed block begins.
    Bytes data = RandomBytes(32768, 21);
    BitWriter w;
    PutStored(w, false, Bytes(data.begin(), data.begin() + 30000));
    PutStored(w, false, Bytes(data.begin() + 30000, data.end()));
    w.Put(1, 1);
    w.Put(1, 2);
    // Two matches of 258 and 100 at the largest distance, 32768, each reading the byte written
    // 32768 positions earlier.
    PutMatch(w, FixedLiterals(), FixedDistances(), 258, 32768);
    PutMatch(w, FixedLiterals(), FixedDistances(), 100, 32768);
    FixedLiterals().Put(w, 256);
    Bytes expected = data;
    // The expected output repeats the same rule one byte at a time, so copies that overlap their
    // own output are modelled too.
    for (int i = 0; i < 358; ++i) expected.push_back(expected[expected.size() - 32768]);
    ClearWindow();
    Decoded d = RunInflate(w.Finish(), expected.size());
    ASSERT_EQ(d.result, INFLATE_OK);
    EXPECT_TRUE(d.output == expected);
}

TEST(InflateWindow, MatchesWrappingAroundTheWindowEnd) {
    // Literals fill the window to just short of its end, then matches of
    // several distances run across the end and from the previous lap.
    Bytes data = TextLike(32768 - 5, 22);
    BitWriter w;
    // 32763 stored bytes leave five positions before the window wraps.
    PutStored(w, false, data);
    w.Put(1, 1);
    w.Put(1, 2);
    Bytes expected = data;
    // Distance 1 repeats the last byte; 32768 and 32767 reach back about a whole lap; 7, 16 and
    // 300 run across the wrap.
    for (auto [length, distance] : std::vector<std::pair<int, int>>{
             {10, 1}, {258, 7}, {258, 32768}, {40, 32760}, {200, 16}, {3, 32767}, {258, 300}}) {
        PutMatch(w, FixedLiterals(), FixedDistances(), length, distance);
        // Each expected byte is copied from distance bytes back, one byte at a time, as a match
        // copies.
        for (int i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
    }
    FixedLiterals().Put(w, 256);
    ClearWindow();
    Decoded d = RunInflate(w.Finish(), expected.size());
    ASSERT_EQ(d.result, INFLATE_OK);
    EXPECT_TRUE(d.output == expected);
}

TEST(InflateWindow, ReferenceBeforeTheStreamStartCopiesThePreviousStream) {
    Bytes first = TextLike(40000, 23);
    ClearWindow();
    // The first stream is left in the shared window; no ClearWindow call comes before the second
    // stream.
    ASSERT_EQ(RunInflate(ZlibDeflate(first, 6, Z_DEFAULT_STRATEGY), first.size()).result, INFLATE_OK);
    // The window now holds first's last 32768 bytes, the oldest at the
    // position where the next stream starts.
    BitWriter w;
    w.Put(1, 1);
    w.Put(1, 2);
    // A single match at distance 32768 at the very start of the second stream, which can only read
    // the window the first stream left.
    PutMatch(w, FixedLiterals(), FixedDistances(), 20, 32768);
    FixedLiterals().Put(w, 256);
    Decoded d = RunInflate(w.Finish(), 100);
    ASSERT_EQ(d.result, INFLATE_OK);
    // Window position 0 holds first[first.size() - 40000 % 32768 - ...]: the
    // byte written at window position 0 in the last lap of the first stream.
    size_t lastLapStart = (first.size() / 32768) * 32768;
    // With 40000 bytes lastLapStart is 32768, so the expected bytes are the 20 from first[32768]
    // on.
    Bytes expected(first.begin() + (lastLapStart - 32768) + 32768, first.begin() + lastLapStart + 20);
    EXPECT_TRUE(d.output == expected);
}

// ---------------------------------------------------------------------------
// Input that stops early or is noise always ends, and never beats zlib.

TEST(InflateRobustness, EveryTruncationFails) {
    // Level 0 gives stored blocks, level 1 with Z_FIXED gives fixed blocks, and level 9 gives
    // dynamic ones.
    for (int level : {0, 1, 9}) {
        Bytes data = TextLike(5000, 31 + level);
        // 3000 'x's at the end give long matches, so cuts also land inside runs of repeats.
        data.insert(data.end(), 3000, 'x');
        Bytes whole = ZlibDeflate(data, level, level == 1 ? Z_FIXED : Z_DEFAULT_STRATEGY);
        // Every cut short of the whole stream, from an empty input up to the stream minus its last
        // byte.
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            Bytes part(whole.begin(), whole.begin() + cut);
            ClearWindow();
            Decoded d = RunInflate(part, data.size() + 1000);
            // Any cut must fail; its output is not checked here.
            ASSERT_NE(d.result, INFLATE_OK) << "level " << level << " cut at " << cut;
        }
    }
}

TEST(InflateRobustness, NoiseEndsAndAgreesWithZlib) {
    std::mt19937 rng(41);
    int decoded = 0;
    // 3000 inputs of 1 to 300 random bytes, each from its own seed taken from rng.
    for (int i = 0; i < 3000; ++i) {
        Bytes input = RandomBytes(1 + rng() % 300, rng());
        // Most noise dies in the first block header; steer some of it into
        // fixed and dynamic blocks.
        if (i % 3 == 1) input[0] = (uint8_t)((input[0] & ~6) | 2);
        if (i % 3 == 2) input[0] = (uint8_t)((input[0] & ~6) | 4);
        ClearWindow();
        // A match of up to 258 bytes costs at least two bits, so a byte of input expands to at
        // most 1032 bytes, below this 1100 per byte.
        size_t capacity = input.size() * 1100 + 1000;
        Decoded d = RunInflate(input, capacity);
        // The result stays within 0..2 on any input.
        ASSERT_TRUE(d.result >= 0 && d.result <= 2);
        Reference ref = ZlibInflate(input, capacity);
        if (d.result == INFLATE_OK) {
            ++decoded;
            // zlib refuses a code-length repeat with nothing before it; here
            // it repeats zero lengths.
            if (!ref.ok && ref.message == "invalid bit length repeat") continue;
            ASSERT_TRUE(ref.ok) << "case " << i << " zlib: " << ref.message;
            // When both decoders accept a stream they must produce the same bytes.
            ASSERT_TRUE(d.output == ref.output) << "case " << i;
        } else if (ref.ok) {
            ADD_FAILURE() << "case " << i << " zlib decodes, result " << d.result;
        }
    }
    // Guards against noise that never makes a stream this decoder accepts.
    EXPECT_GT(decoded, 0);
}

// ---------------------------------------------------------------------------
// Tables: results of the builder for codes the block steps never make.

TEST(HuffmanTable, ResultsAndWidths) {
    struct Case {
        const char* name;
        std::vector<uint16_t> lengths;
        unsigned width;
        int result;
        // Whether the builder leaves a table behind.
        bool table;
        // The width the builder reports after adjusting the width it was given.
        unsigned widthOut;
    };
    const Case cases[] = {
        {"empty", {0, 0, 0}, 9, HUFF_OK, false, 0},
        {"one one-bit code", {0, 1, 0}, 6, HUFF_OK, true, 1},
        {"one two-bit code", {0, 2}, 6, HUFF_INCOMPLETE, true, 2},
        {"complete, lowered to the longest", {1, 2, 3, 3}, 9, HUFF_OK, true, 3},
        {"complete, raised to the shortest", {2, 2, 2, 2}, 1, HUFF_OK, true, 2},
        {"over-subscribed", {1, 1, 1}, 9, HUFF_OVERSUBSCRIBED, false, 1},
        {"incomplete past the primary width", {1, 15}, 9, HUFF_INCOMPLETE, false, 9},
    };
    for (const Case& c : cases) {
        // A non-null value that is not a real table, so the test sees whether the builder replaces
        // it, including with null when no table results.
        HuffEntry* table = reinterpret_cast<HuffEntry*>(1);
        unsigned width = c.width;
        int result = BuildHuffmanTable(c.lengths.data(), (unsigned)c.lengths.size(), 300, nullptr, nullptr,
                                       &table, &width);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(table != nullptr, c.table) << c.name;
        // The width is not checked for over-subscribed codes.
        if (c.result != HUFF_OVERSUBSCRIBED) {
            EXPECT_EQ(width, c.widthOut) << c.name;
        }
        FreeHuffmanTable(table);
    }
}

// A full 15-bit code through a 9-bit primary table: every symbol decodes from
// its code's bit pattern, through a sub-table when longer than 9 bits.
TEST(HuffmanTable, LongCodesDecodeThroughSubTables) {
    std::vector<uint16_t> lengths(286, 0);
    // 1, 2, ..., 14, 15, 15: complete; then fill the rest with a second tree.
    for (int s = 0; s < 15; ++s) lengths[s] = (uint16_t)(s + 1);
    lengths[15] = 15;
    HuffEntry* table = nullptr;
    unsigned width = 9;
    // A primary width of 9 is asked for and must come back unchanged, so codes longer than 9 bits
    // need sub-tables.
    ASSERT_EQ(BuildHuffmanTable(lengths.data(), 286, 257, nullptr, nullptr, &table, &width), HUFF_OK);
    ASSERT_EQ(width, 9u);
    std::vector<int> asInt(lengths.begin(), lengths.end());
    std::vector<uint32_t> codes = CanonicalCodes(asInt);
    for (int s = 0; s < 16; ++s) {
        uint32_t reversed = 0;
        // The code is reversed bit by bit because the table is indexed by bits in stream order,
        // and Deflate sends the first bit of a code at the low end.
        for (int i = 0; i < lengths[s]; ++i) reversed |= ((codes[s] >> (lengths[s] - 1 - i)) & 1) << i;
        HuffEntry e = table[reversed & 511];
        unsigned consumed = 0;
        // An op above OP_LITERAL is a link: bits counts the bits used so far, op minus OP_LITERAL
        // is the sub-table's index width, and value is where the sub-table starts.
        if (e.op > OP_LITERAL) {
            consumed = e.bits;
            unsigned n = e.op - OP_LITERAL;
            // The next n bits of the pattern pick the sub-table entry. Example: the 13-bit symbol
            // 12 takes 9 bits in the primary table and 4 here.
            e = table[e.value + ((reversed >> consumed) & ((1u << n) - 1))];
        }
        consumed += e.bits;
        EXPECT_EQ(e.op, OP_LITERAL) << s;
        EXPECT_EQ(e.value, s);
        // The two lookups together must use exactly the code's length, neither more nor less.
        EXPECT_EQ(consumed, lengths[s]) << s;
    }
    FreeHuffmanTable(table);
}

}  // namespace
