/*
 * Backs the header's blocks with LocalAlloc's fixed, zero-initialised memory, freed by LocalFree.
 */
#include "launch/memory_block.h"

#include "platform.h"

void* AcquireZeroed(uint32_t size) {
    return LocalAlloc(LPTR, size);
}

void ReleaseBlock(void* block) {
    if (block) LocalFree(block);
}
