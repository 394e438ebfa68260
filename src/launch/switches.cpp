#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "launch/messages.h"
#include "launch/text_util.h"

namespace {

const char KEY_SILENT[] = "SILENT";
const char KEY_LOG[] = "LOG";

void UpperCaseWord(char* word) {
    // Clearing bit 0x20 upper-cases ASCII letters; the tail stays changed.
    for (; *word && *word != ' '; ++word) *word = static_cast<char>(*word & ~0x20);
}

// True when `word` starts with `key` (upper-case letters) in either case.
bool IsKey(const char* word, const char* key) {
    for (; *key; ++word, ++key) {
        if ((*word & ~0x20) != *key) return false;
    }
    return true;
}

// The word after the next "-" or "/" that starts a word outside double
// quotes, upper-cased when `upper` (-info, read later, must keep its case);
// null when there is none.
char* NextSwitch(char** cursor, bool upper = true) {
    bool quoted = false;
    char before = ' ';
    for (char* at = *cursor; *at; before = *at++) {
        if (*at == '"') quoted = !quoted;
        if (quoted || before != ' ' || (*at != '-' && *at != '/')) continue;
        char* word = at + 1;
        if (upper) UpperCaseWord(word);
        *cursor = word;
        while (**cursor && **cursor != ' ') ++*cursor;
        return word;
    }
    return nullptr;
}

// The value that follows a switch: quoted, up to its closing quote; else up
// to the blank before the next switch, or to the end (a folder may hold
// blanks). Copied into `dest` (cut to `capacity`) when there is one; returns
// where parsing goes on.
char* TakeValue(char* value, char* dest, uint32_t capacity) {
    char* key = value;
    while (*value == ' ') ++value;
    if (!*value || (value != key && (*value == '-' || *value == '/'))) return value;
    char* end = value;
    if (*value == '"') {
        ++value;
        end = value;
        while (*end && *end != '"') ++end;
    } else {
        while (*end && !(end[0] == ' ' && (end[1] == '-' || end[1] == '/'))) ++end;
    }
    uint32_t length = static_cast<uint32_t>(end - value);
    if (dest) TextCopy(dest, value, length + 1 < capacity ? length + 1 : capacity);
    return *end == '"' ? end + 1 : end;
}

}  // namespace

bool HasInfoSwitch(const char* commandTail) {
    return TextFind(commandTail, "-info") != nullptr;
}

void ReadQuietSwitches(char* commandTail) {
    char* cursor = commandTail;
    while (char* word = NextSwitch(&cursor, false)) {
        if (IsKey(word, KEY_SILENT)) launchState.silent = true;
        if (!IsKey(word, KEY_LOG) || launchState.logFile) continue;
        char path[PATH_BUFFER_SIZE];
        path[0] = 0;
        cursor = TakeValue(word + sizeof KEY_LOG - 1, path, PATH_BUFFER_SIZE);
        // Appended to: one log may serve many runs.
        HFILE log = _lopen(path, OF_WRITE | OF_SHARE_DENY_WRITE);
        if (log == HFILE_ERROR) log = _lcreat(path, 0);
        if (log == HFILE_ERROR) continue;
        _llseek(log, 0, FILE_END);
        launchState.logFile = log;
    }
}

void ParseSwitches(char* commandTail) {
    const char* keyAuto = GetMessage(MSG_KEY_AUTO);
    const char* keyNoAuto = GetMessage(MSG_KEY_NOAUTO);
    char* cursor = commandTail;
    while (char* word = NextSwitch(&cursor)) {
        if (IsKey(word, KEY_LOG)) {
            cursor = TakeValue(word + sizeof KEY_LOG - 1, nullptr, 0);
            continue;
        }
        if (TextStartsWith(word, keyNoAuto)) {
            unzipState.autoMode = false;
            continue;
        }
        // The folder may follow the key at once ("-AUTOC:\out").
        uint32_t key = TextStartsWith(word, keyAuto) ? TextLength(keyAuto)
                       : IsKey(word, KEY_SILENT) ? sizeof KEY_SILENT - 1
                                                          : 0;
        if (!key) continue;
        unzipState.autoMode = true;
        // A folder longer than the buffer is cut at 260 characters.
        cursor = TakeValue(word + key, unzipState.destFolder, PATH_BUFFER_SIZE);
    }
}
