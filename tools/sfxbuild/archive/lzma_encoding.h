// ZIP's LZMA entries (method 14) with liblzma's LZMA1 coder: the entry's data
// is a small header (the coder's version, the size of the properties, the
// five properties bytes) and then the LZMA stream, closed by its end marker,
// which general purpose bit 1 announces.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include "common/byte_order.h"

enum LzmaLimits : uint32_t {
    ZIP_METHOD_LZMA = 14,
    ZIP_VERSION_LZMA = 63,
    ZIP_FLAG_LZMA_END_MARKER = 0x2,
    LZMA_ZIP_HEADER_SIZE = 9,        // version (2), properties size (2), properties (5)
    LZMA_DICTIONARY_MIN = 4096,      // the smallest liblzma writes
    LZMA_DICTIONARY_LIMIT = 64u << 20,  // what the stub allocates at most
};

// The dictionary an entry of `size` bytes is written with: no larger than
// the entry, at least liblzma's smallest, at most what the stub allocates.
uint32_t LzmaDictionaryFor(uint64_t size);

// The entry's data for `length` bytes, header included, or false when it
// would take more than `limit` bytes (then another method pays better).
bool LzmaCompressWhole(const uint8_t* data, size_t length, size_t limit, Bytes& out);

// The same for a file read in pieces: Add gives the encoder every piece (the
// last with last = true) and hands what it made to `write`.
class LzmaStreamEncoder {
public:
    explicit LzmaStreamEncoder(uint64_t size);
    ~LzmaStreamEncoder();
    LzmaStreamEncoder(const LzmaStreamEncoder&) = delete;
    LzmaStreamEncoder& operator=(const LzmaStreamEncoder&) = delete;
    Bytes Header() const;
    void Add(const uint8_t* data, size_t length, bool last, const std::function<void(const uint8_t*, size_t)>& write);

private:
    struct State;
    std::unique_ptr<State> state;
};

// What is wrong with an LZMA entry's first bytes for the stub ("" when they
// are fine): the header's form, properties out of range, a dictionary
// larger than the stub allocates.
std::string LzmaHeaderProblem(const uint8_t* header, size_t length);

// Decodes an LZMA entry's data in pieces, for the check of data copied raw.
class LzmaEntryDecoder {
public:
    // size: the entry's uncompressed size (the end marker may follow it).
    explicit LzmaEntryDecoder(uint64_t size);
    ~LzmaEntryDecoder();
    LzmaEntryDecoder(const LzmaEntryDecoder&) = delete;
    LzmaEntryDecoder& operator=(const LzmaEntryDecoder&) = delete;
    // False when the data is damaged; `produce` gets what it unpacked.
    bool Add(const uint8_t* data, size_t length, const std::function<void(const uint8_t*, size_t)>& produce);
    // After the last piece: whether the stream ended where it should.
    bool Finish(const std::function<void(const uint8_t*, size_t)>& produce);

private:
    struct State;
    std::unique_ptr<State> state;
};
