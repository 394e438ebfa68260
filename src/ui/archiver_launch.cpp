// Run, Help and About. None of them touches the extraction state.
#include "ui/archiver_launch.h"
#include "engine/unzip_state.h"
#include "launch/messages.h"
#include "launch/sfx_config.h"
#include "launch/text_util.h"
#include "ui/shown_names.h"

namespace {

const char ARCHIVER_COMMAND_KEY[] = "morvek\\shell\\open\\command";
const int WINEXEC_STARTED = 31;  // WinExec results above this mean success
const int EXTENSION_LENGTH = 3;

// Where the program part of a registered command ends. A quoted program path
// is kept whole: cutting it at its first blank would start another program.
int ProgramPartEnd(const char* command) {
    int end = 0;
    if (command[0] == '"') {
        for (end = 1; command[end] && command[end] != '"'; ++end) {
        }
        return command[end] ? end + 1 : end;
    }
    while (command[end] && command[end] != ' ') ++end;
    return end;
}

void ShowArchiverMissing() {
    ShowAnsiBox(unzipState.ownerWindow, GetMessage(MSG_NO_ARCHIVER), MB_OK);
}

}  // namespace

bool ComposeArchiverCommand(char* command, int capacity, const char* imagePath, uint32_t flags) {
    int end = ProgramPartEnd(command);
    int pathLength = static_cast<int>(TextLength(imagePath));
    // The program, a blank, the quoted path and the terminator.
    if (end + 1 + pathLength + 2 + 1 > capacity) {
        command[0] = 0;
        return false;
    }
    command[end] = ' ';
    wsprintfA(command + end + 1, "\"%s\"", imagePath);
    // A spanned set with .ZIP volumes is opened by its .zip name.
    bool zipVolumes = (flags & SFX_SPANNED) && !(flags & SFX_VOLUMES_NAMED_EXE);
    if (zipVolumes && pathLength >= EXTENSION_LENGTH) {
        char* extension = command + end + 1 + 1 + pathLength - EXTENSION_LENGTH;
        extension[0] = 'z';
        extension[1] = 'i';
        extension[2] = 'p';
    }
    return true;
}

bool LaunchArchiver() {
    if (GetKeyState(VK_SHIFT) < 0) {
        ShowArchiverMissing();
        return false;
    }
    char command[COMMAND_BUFFER_SIZE];
    LONG size = COMMAND_READ_SIZE;
    if (RegQueryValueA(HKEY_CLASSES_ROOT, ARCHIVER_COMMAND_KEY, command, &size) != ERROR_SUCCESS) {
        ShowArchiverMissing();
        return false;
    }
    // The value may come without its terminator.
    command[COMMAND_READ_SIZE] = 0;
    // A command line that cannot be formed whole is not started at all, the
    // same as a failed start: a cut one would name a wrong file.
    if (!ComposeArchiverCommand(command, sizeof command, unzipState.imagePath, sfxConfig.flags)) {
        return false;
    }
    return WinExec(command, SW_SHOWNORMAL) > WINEXEC_STARTED;
}

void ShowHelp() {
    char text[HELP_BUFFER_SIZE];
    FormatWithName(text, sizeof text, GetMessage(MSG_HELP), FileNamePart(unzipState.imagePath));
    ShowAnsiBox(unzipState.ownerWindow, text, MB_OK);
}

void ShowAbout(HWND dialog) {
    char text[ABOUT_BUFFER_SIZE];
    CopyBounded(text, sizeof text, GetMessage(MSG_ABOUT));
    ShowAnsiBox(dialog, text, MB_OK);
}
