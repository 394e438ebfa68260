// GlobalAlloc and LocalAlloc over malloc, so that AddressSanitizer sees every
// block at its exact size. Blocks not asked zero-filled start as garbage.
#include <stdlib.h>
#include <string.h>
#include <map>
#include "native_internal.h"

namespace {

// Holds the block's malloc pointer, the size that was asked for (which may be 0 even though one
// byte was allocated) and the number of GlobalLock calls not yet matched by GlobalUnlock.
struct Block {
    void* data;
    SIZE_T size;
    int locks;
};

// Fixed blocks are their own handle; movable ones get a handle of their own.
std::map<uintptr_t, Block> blocks;
// The handle for the next movable block, advanced by 8 for each one; NativeResetMemory does not
// rewind it, so a later run gets different handles.
uintptr_t nextMovable = 0x7f0000;

HGLOBAL Allocate(UINT flags, SIZE_T size) {
    if (NativeFaultHits(NATIVE_OP_ALLOC)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // A zero-size request still mallocs one byte, so the block gets a distinct non-null pointer,
    // while GlobalSize keeps reporting 0.
    void* data = malloc(size ? size : 1);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Without GMEM_ZEROINIT the block is filled with a non-zero pattern, so code that reads it
    // before writing does not happen to find zeros.
    memset(data, (flags & GMEM_ZEROINIT) ? 0 : 0xCD, size ? size : 1);
    uintptr_t handle = (uintptr_t)data;
    if (flags & GMEM_MOVEABLE) {
        handle = nextMovable;
        nextMovable += 8;
    }
    // Both kinds share one map: a fixed block is keyed by its own data pointer, a movable one by
    // its counter value.
    blocks[handle] = Block{data, size, 0};
    return (HGLOBAL)handle;
}

Block* Find(HGLOBAL handle) {
    auto it = blocks.find((uintptr_t)handle);
    if (it == blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &it->second;
}

HGLOBAL Release(HGLOBAL handle) {
    if (!handle) return nullptr;
    Block* b = Find(handle);
    if (!b) return handle;  // failure returns the handle
    free(b->data);
    blocks.erase((uintptr_t)handle);
    return nullptr;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T size) { return Allocate(flags, size); }

LPVOID GlobalLock(HGLOBAL handle) {
    Block* b = Find(handle);
    if (!b) return nullptr;
    ++b->locks;
    return b->data;
}

BOOL GlobalUnlock(HGLOBAL handle) {
    Block* b = Find(handle);
    if (!b) return FALSE;
    // Unlocking stops at zero. If a block is locked twice, the first unlock returns TRUE (one lock
    // left), and the second returns FALSE with ERROR_SUCCESS, which tells it apart from the
    // ERROR_INVALID_HANDLE set by Find.
    if (b->locks > 0) --b->locks;
    if (b->locks == 0) SetLastError(ERROR_SUCCESS);
    return b->locks > 0;
}

HGLOBAL GlobalFree(HGLOBAL handle) { return Release(handle); }

SIZE_T GlobalSize(HGLOBAL handle) {
    Block* b = Find(handle);
    return b ? b->size : 0;
}

HLOCAL LocalAlloc(UINT flags, SIZE_T size) { return Allocate(flags, size); }
HLOCAL LocalFree(HLOCAL handle) { return Release(handle); }
LPVOID LocalLock(HLOCAL handle) { return GlobalLock(handle); }
BOOL LocalUnlock(HLOCAL handle) { return GlobalUnlock(handle); }

int NativeLiveAllocations() { return (int)blocks.size(); }

void NativeResetMemory() {
    // Every data pointer is freed before the map is emptied, so handles given out earlier no
    // longer resolve.
    for (auto& b : blocks) free(b.second.data);
    blocks.clear();
}
