// The entry's DOS date and time become the output file's creation, access
// and write time, after out-of-range fields are brought into range.
#include "engine/entry_extract.h"
#include "engine/unzip_state.h"

// Each field is clamped on its own; the year needs none, every value of its
// seven bits is a date the system can hold.
uint16_t ClampDosTime(uint16_t time) {
    unsigned halfSeconds = time & 0x1F;
    unsigned minutes = (time >> 5) & 0x3F;
    unsigned hours = (time >> 11) & 0x1F;
    if (halfSeconds > 29) halfSeconds = 29;
    if (minutes > 59) minutes = 59;
    if (hours > 23) hours = 23;
    return (uint16_t)(halfSeconds | (minutes << 5) | (hours << 11));
}

uint16_t ClampDosDate(uint16_t date) {
    unsigned day = date & 0x1F;
    unsigned month = (date >> 5) & 0x0F;
    unsigned year = (date >> 9) & 0x7F;
    if (day == 0) day = 1;
    if (month == 0) month = 1;
    if (month > 12) month = 12;
    return (uint16_t)(day | (month << 5) | (year << 9));
}

// A date still impossible after the clamps (30 February) has no file time:
// the file then keeps the time of its writing rather than an invented one.
void SetEntryTimes() {
    const LocalEntryHeader& header = unzipState.entryHeader;
    FILETIME local;
    FILETIME universal;
    if (!DosDateTimeToFileTime(ClampDosDate(header.modDate), ClampDosTime(header.modTime), &local)) return;
    if (!LocalFileTimeToFileTime(&local, &universal)) return;
    SetFileTime((HANDLE)(INT_PTR)unzipState.outputFile, &universal, &universal, &universal);
}
