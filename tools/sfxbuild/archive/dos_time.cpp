/*
 * Converts seconds since 1970 into ZIP's packed DOS time and date, using the C library's calendar
 * fields in UTC or the local zone.
 */
#include "archive/dos_time.h"

#include <ctime>

DosTime ToDosTime(int64_t seconds, bool universal)
{
    std::tm t = {};
    std::time_t when = static_cast<std::time_t>(seconds);
    bool known = universal ? gmtime_r(&when, &t) != nullptr : localtime_r(&when, &t) != nullptr;
    int year = known ? t.tm_year + 1900 : 1980;
    if (year < 1980)
        return DosTime{0, (1 << 5) | 1};
    // Years outside the 7-bit field clamp to its ends: 1980-01-01 00:00:00 below, 2107-12-31
    // 23:59:58 above.
    if (year > 2107)
        return DosTime{(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
    // A leap second (60) is no DOS time.
    int halfSeconds = (t.tm_sec > 59 ? 59 : t.tm_sec) / 2;
    return DosTime{static_cast<uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | halfSeconds),
                   static_cast<uint16_t>(((year - 1980) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday)};
}
