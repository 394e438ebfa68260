/*
 * Keeps a one-line progress report on standard error and rewrites it in place with a carriage
 * return. AddBytes and EntryDone update the counts, but print only if shown is set, a second has
 * passed since started (or atOnce is set), and 250 ms have passed since the last print. Finish
 * blanks the line if anything was printed. ProgressWanted tells the caller whether to set shown:
 * only without quiet and when standard error is a terminal.
 */
#include "common/progress_line.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

const auto FIRST_AFTER = std::chrono::seconds(1);
const auto EVERY = std::chrono::milliseconds(250);
const int LINE_WIDTH = 78;

// Below 1 GiB the size is shown in MiB with one decimal, so 536870912 becomes "512.0 MiB" and a
// few kilobytes show as "0.0 MiB".
std::string Bytes(uint64_t n)
{
    char text[32];
    if (n >= (1ull << 30))
        std::snprintf(text, sizeof text, "%.2f GiB", n / double(1ull << 30));
    else
        std::snprintf(text, sizeof text, "%.1f MiB", n / double(1ull << 20));
    return text;
}

std::string Duration(double seconds)
{
    // Rounds to whole seconds: 3725 s gives "1:02:05", and 95 s gives "1:35".
    unsigned long s = static_cast<unsigned long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lu:%02lu:%02lu", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lu:%02lu", s / 60, s % 60);
    return text;
}

void Show(const ProgressLine& p, double elapsed)
{
    // bytesDone is capped at totalBytes, so the line never shows more than the total and
    // totalBytes - done cannot wrap.
    uint64_t done = p.bytesDone < p.totalBytes ? p.bytesDone : p.totalBytes;
    double rate = elapsed > 0 ? done / elapsed : 0;
    std::string line = "sfxbuild: " + Bytes(done) + " of " + Bytes(p.totalBytes) + ", " +
                       std::to_string(p.entriesDone) + " of " + std::to_string(p.totalEntries) + " entries, " +
                       Bytes(static_cast<uint64_t>(rate)) + "/s";
    if (rate > 0 && done < p.totalBytes)
        line += ", " + Duration((p.totalBytes - done) / rate) + " left";
    // %-*s pads the text to 78 columns, so a shorter line fully covers a longer one printed before
    // it.
    std::fprintf(stderr, "\r%-*s", LINE_WIDTH, line.c_str());
    std::fflush(stderr);
}

}  // namespace

void ProgressLine::AddBytes(uint64_t bytes)
{
    bytesDone += bytes;
    if (!shown)
        return;
    auto now = std::chrono::steady_clock::now();
    // The first condition holds back output during the first second unless atOnce is set. The
    // second condition spaces prints at least 250 ms apart once one has been made.
    if ((!atOnce && now - started < FIRST_AFTER) || (printedOnce && now - printed < EVERY))
        return;
    printed = now;
    printedOnce = true;
    Show(*this, std::chrono::duration<double>(now - started).count());
}

void ProgressLine::EntryDone()
{
    ++entriesDone;
    // AddBytes(0) lets a finished entry refresh the line under the same timing rules without
    // changing the byte count.
    AddBytes(0);
}

void ProgressLine::Finish()
{
    if (shown && printedOnce) {
        // Seventy-eight spaces between two carriage returns wipe the line and leave the cursor at
        // its start.
        std::fprintf(stderr, "\r%*s\r", LINE_WIDTH, "");
        std::fflush(stderr);
    }
    // With printedOnce reset, a second Finish writes nothing, and the next print is not held to
    // the 250 ms spacing.
    printedOnce = false;
}

bool ProgressWanted(bool quiet)
{
    return !quiet && isatty(STDERR_FILENO);
}
