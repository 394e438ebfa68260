// The line a long build keeps up to date on the terminal: bytes and entries
// done, the rate and the time left. Only where standard error is a terminal
// (a log or a pipe gets nothing), at most four times a second, and only
// once the build has run for a second: a short build shows none.
#pragma once
#include <chrono>
#include <cstdint>

struct ProgressLine {
    bool shown = false;
    bool atOnce = false;   // no second's wait (the tests' terminal)
    uint64_t totalBytes = 0, totalEntries = 0;
    uint64_t bytesDone = 0, entriesDone = 0;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now(), printed{};
    bool printedOnce = false;

    void AddBytes(uint64_t bytes);
    void EntryDone();
    // Clears the line, so that what follows starts on a clean one.
    void Finish();
};

// Whether a progress line belongs on this standard error.
bool ProgressWanted(bool quiet);
