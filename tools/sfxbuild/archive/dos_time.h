// ZIP's DOS date and time: two-second steps, years 1980 to 2107.
#pragma once
#include <cstdint>

struct DosTime {
    uint16_t time;
    uint16_t date;
};

// The calendar time of `seconds` since 1970 in the local zone (as a file's
// time is shown on the machine that made the image) or in UTC (a fixed build
// time, so that the image does not depend on the builder's zone), odd seconds
// rounded down, and clamped into the years DOS can hold.
DosTime ToDosTime(int64_t seconds, bool universal);
