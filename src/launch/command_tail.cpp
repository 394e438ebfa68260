#include "launch/launch_state.h"

namespace {

template <typename C>
C* TailAfterProgramName(C* commandLine) {
    if (!*commandLine) return commandLine;
    // A quoted program name may hold spaces; its end is the closing quote.
    // The search starts at the second character, past an opening quote.
    C end = commandLine[0] == '"' ? '"' : ' ';
    C* cursor = commandLine + 1;
    while (*cursor && *cursor != end) ++cursor;
    return *cursor ? cursor + 1 : cursor;
}

// "--" is a word of its own: the switches, a quoted -AUTO folder ("C:\a -- b")
// and a name like "x--y" keep theirs.
template <typename C>
C* PassThroughAfter(C* tail) {
    bool quoted = false;
    for (C* at = tail; *at; ++at) {
        if (*at == '"') quoted = !quoted;
        bool starts = at == tail || at[-1] == ' ';
        if (quoted || !starts || at[0] != '-' || at[1] != '-' || (at[2] && at[2] != ' ')) continue;
        // The blanks before it are no part of an unquoted -AUTO folder.
        C* cut = at;
        while (cut > tail && cut[-1] == ' ') --cut;
        *cut = 0;
        C* rest = at + 2;
        while (*rest == ' ') ++rest;
        return *rest ? rest : nullptr;
    }
    return nullptr;
}

}  // namespace

char* FindCommandTail(char* commandLine) { return TailAfterProgramName(commandLine); }
WCHAR* FindCommandTail(WCHAR* commandLine) { return TailAfterProgramName(commandLine); }
char* SplitPassThrough(char* tail) { return PassThroughAfter(tail); }
WCHAR* SplitPassThrough(WCHAR* tail) { return PassThroughAfter(tail); }
