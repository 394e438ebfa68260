// Spanned volumes: reading a disk's number from its volume label, asking the
// user for the wanted disk, and opening that disk's volume file.
#include "platform.h"
#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "launch/messages.h"
#include "launch/text_util.h"
#include "ui/shown_names.h"

enum VolumeLimits {
    VOLUME_LABEL_SIZE = 32,
    VOLUME_NO_LABEL = 65535,
    VOLUME_EXTENSION_LENGTH = 4,
};

static const char LABEL_PREFIX[] = "PKBACK#";
static const int LABEL_PREFIX_LENGTH = 7;

static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The label parsed on its own, so that every label a drive can report is
// read the same way. `length` bounds the scan even without a terminator.
static uint16_t ParseVolumeLabel(const char* label, int length) {
    int at = 0;
    for (; at < LABEL_PREFIX_LENGTH; ++at) {
        if (at >= length || label[at] != LABEL_PREFIX[at]) return VOLUME_NO_LABEL;
    }
    while (at < length && label[at] != '\0' && label[at] != ' ' && label[at] != '.') ++at;
    if (at >= length || label[at] == '\0') return VOLUME_NO_LABEL;
    while (at < length && label[at] != '\0' && !IsDigit(label[at])) ++at;
    // A numbered-looking label with no digit at all names no disk: taking it
    // for disk 0 would let a blank "PKBACK# " stand in for the last disk.
    if (at >= length || label[at] == '\0') return VOLUME_NO_LABEL;
    uint16_t number = 0;
    for (; at < length && IsDigit(label[at]); ++at) {
        number = (uint16_t)(number * 10 + (label[at] - '0'));
    }
    return number;
}

uint16_t ReadVolumeNumber(const char* drive) {
    char label[VOLUME_LABEL_SIZE] = {};
    if (!GetVolumeInformationA(drive, label, VOLUME_LABEL_SIZE, 0, 0, 0, 0, 0)) {
        return VOLUME_NO_LABEL;
    }
    return ParseVolumeLabel(label, VOLUME_LABEL_SIZE);
}

// Message 4 until the drive shows a numbered label, or the user accepts
// whatever is there. Answers other than Retry and Ignore give up, so that a
// box that cannot be shown never turns into an endless loop.
static uint16_t AwaitLabelledDisk(const char* drive, uint16_t disk) {
    uint16_t number = ReadVolumeNumber(drive);
    while (number == VOLUME_NO_LABEL) {
        wsprintfA(launchState.messageBuffer, GetMessage(MSG_WRONG_LABEL), (int)disk);
        int answer = ShowAnsiBox(unzipState.ownerWindow, launchState.messageBuffer,
                                 MB_ICONQUESTION | MB_ABORTRETRYIGNORE);
        if (answer == IDIGNORE) return disk;
        if (answer != IDRETRY) AbortQuietly();
        number = ReadVolumeNumber(drive);
    }
    return number;
}

// The image's path with everything from its last period on replaced. The cut
// deliberately ignores separators, so a period in a folder name is taken too
// (A:\SET.UP\INSTALL gives A:\SET.EXE). A path without any period gets the
// extension appended.
static void FormVolumePath(char* path, bool exeForm) {
    TextCopy(path, unzipState.imagePath, PATH_BUFFER_SIZE);
    int length = (int)TextLength(path);
    int cut = length;
    for (int at = length - 1; at >= 0; --at) {
        if (path[at] == '.') {
            cut = at;
            break;
        }
    }
    const char* extension = exeForm ? ".EXE" : ".ZIP";
    for (int i = 0; i <= VOLUME_EXTENSION_LENGTH; ++i) path[cut + i] = extension[i];
}

void RequestVolume(uint16_t disk, bool exeForm) {
    if (unzipState.archiveFile != HFILE_ERROR) {
        _lclose(unzipState.archiveFile);
        unzipState.archiveFile = HFILE_ERROR;
    }
    char drive[3] = {unzipState.imagePath[0], ':', '\0'};
    for (;;) {
        uint16_t number = AwaitLabelledDisk(drive, disk);
        unzipState.currentDisk = number;
        if (number == disk) break;
        if (disk == 0) {
            wsprintfA(launchState.messageBuffer, GetMessage(MSG_INSERT_LAST_DISK), drive);
        } else {
            wsprintfA(launchState.messageBuffer, GetMessage(MSG_INSERT_DISK), (int)disk, drive);
        }
        if (!AskOkCancel(launchState.messageBuffer)) AbortQuietly();
    }
    char path[PATH_BUFFER_SIZE + VOLUME_EXTENSION_LENGTH];
    FormVolumePath(path, exeForm);
    unzipState.archiveFile = _lopen(path, OF_READ | OF_SHARE_DENY_WRITE);
    if (unzipState.archiveFile == HFILE_ERROR) ReportHeaderCorrupt();
}
