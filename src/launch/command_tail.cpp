#include "launch/launch_state.h"

char* FindCommandTail(char* commandLine) {
    if (!*commandLine) return commandLine;
    // A quoted program name may hold spaces; its end is the closing quote.
    // The search starts at the second character, past an opening quote.
    char end = commandLine[0] == '"' ? '"' : ' ';
    char* cursor = commandLine + 1;
    while (*cursor && *cursor != end) ++cursor;
    return *cursor ? cursor + 1 : cursor;
}
