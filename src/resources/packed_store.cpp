/*
 * Inflates the packed message catalogue into a zero-filled work block and checks a two-byte
 * sentinel to catch output that ran past the table. It then converts the text part from the OEM
 * character set and copies the whole block into messageStore, which GetMessage indexes through
 * packedEntryOffsets. The password template is inflated separately, into a block the caller owns.
 */
#include "resources/packed_store.h"

#include "engine/decoders/inflate.h"
#include "engine/unzip_state.h"
#include "launch/memory_block.h"
#include "launch/messages.h"
#include "launch/text_util.h"

const char TEXT_NO_RESOURCE_MEMORY[] = "no memory for resources";

static unsigned char* messageStore;

void UnpackMessageTable() {
    UnpackMessageTableFrom(packedMessageStream, packedMessageStreamLength);
}

void UnpackMessageTableFrom(const unsigned char* stream, uint32_t length) {
    unsigned char* unpacked = static_cast<unsigned char*>(AcquireZeroed(STORE_BLOCK_SIZE));
    if (!unpacked) ReportHeaderCorrupt();
    // The sentinel lies past STORE_TABLE_LIMIT, where a valid stream never writes, so a changed
    // byte after inflating means the output overran the table.
    unpacked[STORE_SENTINEL_AT] = 0xDE;
    unpacked[STORE_SENTINEL_AT + 1] = 0xAD;
    InflateInMemory(stream, length, unpacked);
    bool intact = unpacked[STORE_SENTINEL_AT] == 0xDE && unpacked[STORE_SENTINEL_AT + 1] == 0xAD;
    // Clears the inflater's input cursor so that it no longer points into the packed stream.
    unzipState.inputCursor = nullptr;
    if (!intact) {
        ReleaseBlock(unpacked);
        ReportHeaderCorrupt();
    }
    // The texts are kept in the OEM character set; the template is not text.
    char* texts = reinterpret_cast<char*>(unpacked);
    OemToCharBuffA(texts, texts, packedEntryOffsets[MSG_MAIN_DIALOG]);
    // The converted block is copied into a second block and the work block is released, so only
    // messageStore stays held.
    messageStore = static_cast<unsigned char*>(AcquireZeroed(STORE_BLOCK_SIZE));
    if (!messageStore) {
        ReleaseBlock(unpacked);
        ReportHeaderCorrupt();
    }
    MemCopy(messageStore, unpacked, STORE_BLOCK_SIZE);
    ReleaseBlock(unpacked);
}

const char* GetMessage(int index) {
    return reinterpret_cast<const char*>(messageStore + packedEntryOffsets[index]);
}

unsigned char* UnpackPasswordTemplate() {
    unsigned char* buffer = static_cast<unsigned char*>(AcquireZeroed(PASSWORD_TEMPLATE_BUFFER_SIZE));
    if (!buffer) ReportFailure(TEXT_NO_RESOURCE_MEMORY);
    InflateInMemory(packedPasswordStream, packedPasswordStreamLength, buffer);
    unzipState.inputCursor = nullptr;
    unzipState.stageCursor = nullptr;
    return buffer;
}

void ReleaseMessageTable() {
    ReleaseBlock(messageStore);
    messageStore = nullptr;
}

void ForgetMessageTable() {
    messageStore = nullptr;
}

const unsigned char* MessageTableBase() {
    return messageStore;
}
