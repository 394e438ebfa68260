#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "launch/memory_block.h"
#include "launch/messages.h"
#include "launch/sfx_config.h"
#include "launch/text_util.h"

// Walks the NUL-terminated strings of a block that the reader has terminated
// once more after its end: a block that lacks some of the five terminators
// yields empty strings for the missing ones instead of reading past the end.
struct HeaderCursor {
    const char* next;
    const char* end;
};

static const char* NextHeaderString(HeaderCursor* cursor) {
    const char* text = cursor->next;
    if (text >= cursor->end) return cursor->end;
    cursor->next = text + TextLength(text) + 1;
    return text;
}

// A block of `capacity` bytes holding `text`, or null for an empty text.
static char* CopyIfAny(const char* text, uint32_t capacity) {
    if (!*text) return nullptr;
    char* copy = static_cast<char*>(AcquireZeroed(capacity));
    if (!copy) ReportHeaderCorrupt();
    TextCopy(copy, text, capacity);
    return copy;
}

static void SplitHeaderText(const char* block, uint32_t length) {
    HeaderCursor cursor = {block, block + length};
    TextCopy(unzipState.destFolder, NextHeaderString(&cursor), PATH_BUFFER_SIZE);
    launchState.runCommand = CopyIfAny(NextHeaderString(&cursor), HEADER_TEXT_LIMIT + 1);
    launchState.startupMessage = CopyIfAny(NextHeaderString(&cursor), STARTUP_MESSAGE_SIZE);
    const char* title = NextHeaderString(&cursor);
    if (sfxConfig.flags & SFX_CUSTOM_TITLE) TextCopy(launchState.customTitle, title, CUSTOM_TITLE_SIZE);
    TextCopy(launchState.creationInfo, NextHeaderString(&cursor), CREATION_INFO_SIZE);
}

void ReadHeaderText() {
    if (sfxConfig.headerTextOffset == 0) return;
    // The builder keeps the text within 1256 bytes; a longer span is read only
    // as far as the block holds, and a span that ends before it starts is as
    // damaged as a short read.
    if (sfxConfig.archiveStart < sfxConfig.headerTextOffset) ReportHeaderCorrupt();
    uint32_t length = sfxConfig.archiveStart - sfxConfig.headerTextOffset;
    if (length > HEADER_TEXT_LIMIT) length = HEADER_TEXT_LIMIT;
    if (unzipState.spanned) RequestVolume(1, true);
    LONG offset = static_cast<LONG>(sfxConfig.headerTextOffset);
    if (_llseek(unzipState.archiveFile, offset, FILE_BEGIN) != offset) ReportHeaderCorrupt();
    char block[HEADER_TEXT_LIMIT + 1];
    MemFill(block, 0, sizeof block);
    if (_lread(unzipState.archiveFile, block, length) != length) ReportHeaderCorrupt();
    SplitHeaderText(block, length);
}
