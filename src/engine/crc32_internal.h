// The CRC-32's two ways over a long span, shared by its files.
#pragma once
#include <stdint.h>

// The processor multiplies without carries (and the system keeps its vector
// registers): long spans are folded that way. Set by ChooseProcessorMethods.
extern bool crcByMultiplication;
// Sets it, aesByInstructions and sha1ByInstructions, from what the processor
// and system offer.
void ChooseProcessorMethods();

// The register after `length` bytes, a multiple of 16 and at least 64,
// folded in by carry-less multiplication.
uint32_t FoldCrcByMultiplication(uint32_t crc, const unsigned char* data, uint32_t length);
