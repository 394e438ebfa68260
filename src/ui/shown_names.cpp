// The file-name part of a path, bounded formatting of names into buffers, and
// texts that name entries shown with the names' own characters.
#include "ui/shown_names.h"
#include "platform.h"
#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "launch/messages.h"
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

const WCHAR* FileNamePart(const WCHAR* path) {
    const WCHAR* name = path;
    for (const WCHAR* cursor = path; *cursor; ++cursor) {
        if (*cursor == '\\' || *cursor == '/') name = cursor + 1;
    }
    return name;
}

bool SystemHasWideCalls() {
    return !(launchState.versionWord & 0x80000000u);
}

// The catalogue texts are formatted in the ANSI page with this mark in the
// name's place; the name joins them in UTF-16, so no character of it is lost.
static const char NAME_MARK = '\x01';

void FormatNamed(WCHAR* dest, int destSize, const char* format, const WCHAR* name, DWORD first,
                 DWORD second) {
    char ansi[FORMAT_LIMIT];
    const char mark[2] = {NAME_MARK, '\0'};
    wsprintfA(ansi, format, mark, first, second);
    WCHAR wide[FORMAT_LIMIT];
    wide[0] = 0;
    int length = MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, FORMAT_LIMIT);
    // The text's own characters (less the mark) always show; the name gets the rest.
    int room = destSize - length + 1;
    int nameLength = 0;
    while (name[nameLength]) ++nameLength;
    int keep = nameLength;
    bool cut = nameLength > room;
    if (cut) {
        keep = room - ELLIPSIS_LENGTH;
        if (keep < 0) keep = 0;
        // Never half of a surrogate pair.
        if (keep > 0 && (name[keep - 1] & 0xFC00) == 0xD800) --keep;
    }
    int at = 0;
    for (const WCHAR* c = wide; *c && at < destSize - 1; ++c) {
        if (*c != NAME_MARK) {
            dest[at++] = *c;
            continue;
        }
        for (int i = 0; i < keep && at < destSize - 1; ++i) dest[at++] = name[i];
        for (int i = 0; cut && i < ELLIPSIS_LENGTH && at < destSize - 1; ++i) dest[at++] = ELLIPSIS[i];
    }
    dest[at] = 0;
}

namespace {

// The ANSI form of a text to show, for a system without wide window calls.
struct AnsiText {
    char text[FORMAT_LIMIT];
    explicit AnsiText(const WCHAR* wide) {
        WideCharToMultiByte(CP_ACP, 0, wide, -1, text, FORMAT_LIMIT, nullptr, nullptr);
    }
};

}  // namespace

void SetShownText(HWND window, const WCHAR* text) {
    if (SystemHasWideCalls()) {
        SetWindowTextW(window, text);
        return;
    }
    SetWindowTextA(window, AnsiText(text).text);
}

// What a silent run answers each button set (MB_OK to MB_RETRYCANCEL): the
// safe way on, never a question left open. An existing file stays (the image
// would have been built to overwrite it), and a disk that is not there ends
// the run.
static const unsigned char SILENT_ANSWERS[] = {IDOK, IDCANCEL, IDABORT, IDNO, IDNO, IDCANCEL};

// Every box of the stub comes here: a failure's text goes to the log, and a
// silent run shows nothing.
int ShowTextBox(HWND owner, const WCHAR* text, UINT type) {
    if ((type & MB_ICONMASK) == MB_ICONERROR) LogText(text);
    if (launchState.silent) return SILENT_ANSWERS[type & MB_TYPEMASK];
    const WCHAR* caption = launchState.title[0] ? launchState.title : reinterpret_cast<const WCHAR*>(u"Morvek Self-Extractor");
    if (SystemHasWideCalls()) return MessageBoxW(owner, text, caption, type);
    return MessageBoxA(owner, AnsiText(text).text, SFX_CAPTION, type);
}

int ShowAnsiBox(HWND owner, const char* text, UINT type) {
    WCHAR wide[FORMAT_LIMIT];
    if (!MultiByteToWideChar(CP_ACP, 0, text, -1, wide, FORMAT_LIMIT)) wide[0] = 0;
    return ShowTextBox(owner, wide, type);
}

int ShowNamedBox(UINT type, int message, const WCHAR* name, DWORD first, DWORD second) {
    WCHAR text[MESSAGE_BUFFER_SIZE];
    FormatNamed(text, MESSAGE_BUFFER_SIZE, GetMessage(message), name, first, second);
    return ShowTextBox(unzipState.ownerWindow, text, type);
}

void WidenName(WCHAR* dest, const char* name) {
    if (!MultiByteToWideChar(CP_ACP, 0, name, -1, dest, PATH_BUFFER_SIZE)) dest[0] = 0;
}
