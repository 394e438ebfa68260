// The file-name part of a path and bounded formatting of names into buffers.
#include "ui/shown_names.h"
#include "platform.h"
#include "engine/unzip_state.h"
#include "launch/text_util.h"

namespace {

// wsprintfA never produces more than 1024 characters.
const int FORMAT_LIMIT = 1025;
const char ELLIPSIS[] = "...";
const int ELLIPSIS_LENGTH = 3;

// Length of the longest prefix of `text` that has at most `limit` bytes and
// does not split a double-byte character.
int BoundedPrefix(const char* text, int limit) {
    const char* cursor = text;
    while (*cursor) {
        const char* next = CharNextA(cursor);
        if (next == cursor || next - text > limit) break;
        cursor = next;
    }
    return static_cast<int>(cursor - text);
}

}  // namespace

const char* FileNamePart(const char* path) {
    const char* name = path;
    for (const char* cursor = path; *cursor; cursor = CharNextA(cursor)) {
        if (*cursor == '\\' || *cursor == '/') name = cursor + 1;
    }
    return name;
}

void CopyBounded(char* dest, int destSize, const char* text) {
    if (destSize <= 0) return;
    int length = BoundedPrefix(text, destSize - 1);
    for (int i = 0; i < length; ++i) dest[i] = text[i];
    dest[length] = 0;
}

void FormatWithName(char* dest, int destSize, const char* format, const char* name) {
    // The format's own characters, without the two of "%s", are always shown.
    int room = destSize - 1 - (static_cast<int>(TextLength(format)) - 2);
    int nameLength = static_cast<int>(TextLength(name));
    char shortName[PATH_BUFFER_SIZE + ELLIPSIS_LENGTH];
    if (nameLength <= room && nameLength < PATH_BUFFER_SIZE) {
        CopyBounded(shortName, sizeof shortName, name);
    } else {
        int keep = room - ELLIPSIS_LENGTH;
        if (keep < 0) keep = 0;
        if (keep > PATH_BUFFER_SIZE - 1) keep = PATH_BUFFER_SIZE - 1;
        int length = BoundedPrefix(name, keep);
        for (int i = 0; i < length; ++i) shortName[i] = name[i];
        for (int i = 0; i <= ELLIPSIS_LENGTH; ++i) shortName[length + i] = ELLIPSIS[i];
    }
    char full[FORMAT_LIMIT];
    wsprintfA(full, format, shortName);
    CopyBounded(dest, destSize, full);
}
