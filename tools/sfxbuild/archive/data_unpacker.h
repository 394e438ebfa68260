// An entry's data unpacked as it streams past, for its CRC and size: how the
// builder checks raw data it copies, and how --describe checks an image's
// entries. One place for every method the stub reads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class LzmaEntryDecoder;

struct DataUnpacker {
    // size: the entry's unpacked size (an LZMA stream may end without a
    // marker once it is reached).
    DataUnpacker(uint16_t method, uint64_t size);
    ~DataUnpacker();
    DataUnpacker(const DataUnpacker&) = delete;
    DataUnpacker& operator=(const DataUnpacker&) = delete;

    // Whether the stub, and so this, unpacks the method.
    static bool Knows(uint16_t method);
    // The stored bytes, in order, in pieces of any size.
    void Add(const uint8_t* data, size_t length);
    // After the last piece: "" when the data unpacked whole; else what went
    // wrong.
    std::string Finish();

    uint32_t crc = 0;        // of what came out
    uint64_t produced = 0;

private:
    struct Inflater;
    uint16_t method_;
    std::unique_ptr<Inflater> inflater_;
    std::unique_ptr<LzmaEntryDecoder> lzma_;
    bool broken_ = false;
    void Count(const uint8_t* data, size_t length);
};
