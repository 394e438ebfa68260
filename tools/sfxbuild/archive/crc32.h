// The CRC-32 of ZIP (reflected polynomial 0xEDB88320), the same one the stub
// uses to verify its header span.
#pragma once
#include <cstddef>
#include <cstdint>

// Continues a CRC: pass the previous result (0 to start).
uint32_t Crc32(const uint8_t* data, size_t length, uint32_t previous = 0);
