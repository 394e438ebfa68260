// The message catalogue and the dialog templates, carried deflate-packed in the
// stub's data and unpacked at run time; GetMessage (messages.h) reads from here.
#pragma once
#include <stdint.h>

enum PackedStoreSizes {
    STORE_ENTRY_COUNT = 54,
    STORE_BLOCK_SIZE = 5619,
    STORE_SENTINEL_AT = 5617,       // 0xDE here and 0xAD after it
    STORE_TABLE_LIMIT = 5617,
    DIALOG_COPY_SIZE = 1024,        // the launch copies this much of entry 52 or 53
    PASSWORD_TEMPLATE_BUFFER_SIZE = 600,
    PASSWORD_TEMPLATE_SIZE = 414,
};

// Generated at build time by tools/packstore.py.
extern const uint32_t packedEntryOffsets[STORE_ENTRY_COUNT];
extern const unsigned char packedMessageStream[];
extern const uint32_t packedMessageStreamLength;
extern const unsigned char packedPasswordStream[];
extern const uint32_t packedPasswordStreamLength;

extern const char TEXT_NO_RESOURCE_MEMORY[];  // "no memory for resources"

// Unpacks the catalogue with the main dialog template into the store block.
void UnpackMessageTable();
// The same from a given stream (the table's offsets stay those of the store).
void UnpackMessageTableFrom(const unsigned char* stream, uint32_t length);
// A zero-filled 600-byte block holding the password prompt's template; the
// caller releases it with ReleaseBlock.
unsigned char* UnpackPasswordTemplate();
// Releases the store block at teardown.
void ReleaseMessageTable();
// Drops the store without releasing it (a fresh native run starts empty).
void ForgetMessageTable();
// The store block, or null before UnpackMessageTable.
const unsigned char* MessageTableBase();
