// Zero-filled blocks of the process heap, for every buffer the stub allocates
// at run time; null when the memory cannot be had.
#pragma once
#include <stdint.h>

void* AcquireZeroed(uint32_t size);
// Releases a block from AcquireZeroed; null is ignored.
void ReleaseBlock(void* block);
