#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "launch/messages.h"
#include "launch/text_util.h"

bool HasInfoSwitch(const char* commandTail) {
    return TextFind(commandTail, "-info") != nullptr;
}

static void UpperCaseWord(char* word) {
    // Clearing bit 0x20 upper-cases ASCII letters; the tail stays changed.
    for (; *word && *word != ' '; ++word) *word = static_cast<char>(*word & ~0x20);
}

static void TakeAutoFolder(const char* folder) {
    if (*folder != '"') {
        TextCopy(unzipState.destFolder, folder, PATH_BUFFER_SIZE);
        return;
    }
    TextCopy(unzipState.destFolder, folder + 1, PATH_BUFFER_SIZE);
    for (char* cursor = unzipState.destFolder; *cursor; ++cursor) {
        if (*cursor == '"') {
            *cursor = 0;
            break;
        }
    }
}

void ParseSwitches(char* commandTail) {
    char* cursor = commandTail;
    while (*cursor && *cursor != '-' && *cursor != '/') ++cursor;
    if (!*cursor) return;
    char* word = cursor + 1;
    const char* keyAuto = GetMessage(MSG_KEY_AUTO);
    const char* keyNoAuto = GetMessage(MSG_KEY_NOAUTO);
    uint32_t shorterKey = TextLength(keyAuto);
    if (TextLength(word) < shorterKey) return;
    UpperCaseWord(word);
    if (TextStartsWith(word, keyNoAuto)) {
        unzipState.autoMode = false;
        return;
    }
    if (!TextStartsWith(word, keyAuto)) return;
    unzipState.autoMode = true;
    const char* folder = word + shorterKey;
    while (*folder == ' ') ++folder;
    // A folder longer than the buffer is cut at 260 characters.
    if (*folder) TakeAutoFolder(folder);
}
