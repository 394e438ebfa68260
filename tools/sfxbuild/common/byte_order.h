// Little-endian integers in byte buffers, read and written byte by byte so
// that nothing depends on the host's layout or alignment.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

typedef std::vector<uint8_t> Bytes;

inline uint16_t GetU16(const uint8_t* p)
{
    // p[1] is promoted to int before the shift, so moving its 8 bits up by 8 cannot overflow.
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t GetU32(const uint8_t* p)
{
    // Each byte is widened to uint32_t before shifting, so p[3] << 24 never lands in the sign bit
    // of an int. The bytes 78 56 34 12 read as 0x12345678.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Only the low 16 bits of value are stored; any higher bits are dropped.
inline void PutU16(uint8_t* p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

inline void PutU32(uint8_t* p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

inline void AppendU16(Bytes& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void AppendU32(Bytes& out, uint32_t value)
{
    // The low half goes first, which keeps the same byte order that PutU32 writes.
    AppendU16(out, value & 0xFFFF);
    AppendU16(out, value >> 16);
}

inline uint32_t AlignUp(uint32_t value, uint32_t alignment)
{
    // Rounds up to a multiple of alignment, so 0x1234 with 0x200 gives 0x1400. alignment must be
    // nonzero, and value + alignment - 1 must fit in 32 bits.
    return (value + alignment - 1) / alignment * alignment;
}
