// Plain forward reads and skips on the archive file, shared by the walker
// and the entry extraction.
#include "engine/zip_records.h"
#include "launch/messages.h"

int32_t ReadArchive(void* buffer, uint32_t count) {
    return (int32_t)_lread(unzipState.archiveFile, buffer, count);
}

void ReadRecordAcrossVolumes(unsigned char* buffer, uint32_t count, int spannedCode, int singleCode) {
    if (ReadArchive(buffer, count) == (int32_t)count) return;
    if (!unzipState.spanned) ReportReadError(singleCode);
    // Whatever the short read returned is dropped: the record starts afresh
    // at the beginning of the next volume.
    RequestVolume((uint16_t)(unzipState.currentDisk + 1), unzipState.volumesNamedExe);
    if (ReadArchive(buffer, count) != (int32_t)count) ReportReadError(spannedCode);
}

// The seek offset is a signed 32-bit value, so a size of 2 GiB or more is
// passed in steps of at most 2 GiB - 1 (three for the largest sizes): a
// negative offset would move the walk backwards and let a crafted size make
// it read the same records forever. Nothing to skip makes no call: most
// records have no extra field, comment or bytes left after their data, and
// every file call is a system call on Windows.
void SkipArchiveBytes(uint32_t count) {
    const uint32_t largestStep = 0x7FFFFFFF;
    while (count > largestStep) {
        _llseek(unzipState.archiveFile, (LONG)largestStep, FILE_CURRENT);
        count -= largestStep;
    }
    if (count != 0) _llseek(unzipState.archiveFile, (LONG)count, FILE_CURRENT);
}
