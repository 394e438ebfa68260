#include "engine/unzip_state.h"
#include "launch/launch_state.h"
#include "launch/memory_block.h"
#include "launch/messages.h"
#include "launch/sfx_config.h"
#include "launch/text_util.h"
#include "resources/packed_store.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"
#include "ui/password_prompt.h"
#include "ui/progress_window.h"
#include "engine/entry_extract.h"
#include "ui/shown_names.h"

LaunchState launchState;

enum LaunchConstants {
    MODULE_PATH_SIZE = 512,
    ERROR_MODE = 0x8001,  // no critical-error and no open-file error boxes
    DIALOG_BLOCK_SIZE = 1024,
    VERSION_NOT_NT = 0x80000000u,
};

static bool IsCjkCodePage(UINT codePage) {
    return codePage == 874 || codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

static void ChooseCodePageFont() {
    launchState.cjkFontInUse = IsCjkCodePage(GetACP()) ? 1 : 0;
    if (!launchState.cjkFontInUse) return;
    // Character set 128 serves all five code pages.
    launchState.cjkFont = CreateFontA(14, 0, 0, 0, 0, 0, 0, 0, 128, 0, 0x12, 2, 2, "Helv");
}

// Relative names (".", the folder of -AUTO) mean the image's folder.
static void EnterImageFolder() {
    char path[MODULE_PATH_SIZE];
    DWORD length = GetModuleFileNameA(nullptr, path, MODULE_PATH_SIZE);
    if (length == 0 || length >= MODULE_PATH_SIZE) return;
    char* cut = const_cast<char*>(FileNamePart(path));
    if (cut == path || cut[-1] != '\\') return;
    // For a drive's root this leaves "C:", the drive's current directory.
    cut[-1] = 0;
    SetCurrentDirectoryA(path);
}

// Never through the search order, even where it could not be restricted.
static void LoadShellLibrary() {
    launchState.shellLibrary = LoadSystemLibrary("Shell32.dll");
    if (!launchState.shellLibrary) return;
    // GetProcAddress hands out a generic pointer; the detour through void(*)()
    // tells the compiler the conversion is meant.
    HMODULE shell = launchState.shellLibrary;
    launchState.browseForFolder = reinterpret_cast<BrowseForFolderProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(shell, "SHBrowseForFolder")));
    launchState.getMalloc = reinterpret_cast<GetMallocProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(shell, "SHGetMalloc")));
    launchState.getPathFromIDList = reinterpret_cast<GetPathFromIDListProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(shell, "SHGetPathFromIDList")));
    launchState.shellExecute = reinterpret_cast<ShellExecuteExProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(shell, "ShellExecuteExW")));
}

static void AllocateTextBuffers() {
    launchState.customTitle = static_cast<char*>(AcquireZeroed(CUSTOM_TITLE_SIZE));
    launchState.creationInfo = static_cast<char*>(AcquireZeroed(CREATION_INFO_SIZE));
    launchState.messageBuffer = static_cast<char*>(AcquireZeroed(MESSAGE_BUFFER_SIZE));
    // Every later step writes into these; without them the run cannot go on.
    if (!launchState.customTitle || !launchState.creationInfo || !launchState.messageBuffer) {
        ReportHeaderCorrupt();
    }
}

static void TakeImagePath() {
    DWORD length = GetModuleFileNameA(nullptr, unzipState.imagePath, PATH_BUFFER_SIZE);
    if (length >= PATH_BUFFER_SIZE) length = PATH_BUFFER_SIZE - 1;
    unzipState.imagePath[length] = 0;
    ResolveLongImageName(unzipState.imagePath);
}

static int ShowNotice(const char* text, UINT icon) {
    return ShowAnsiBox(nullptr, text, MB_OK | icon);
}

// Sets windows4OrLater; false when the system is too old to go on.
static bool PassesVersionGate() {
    DWORD version = launchState.versionWord;
    int major = static_cast<int>(version & 0xFF);
    launchState.windows4OrLater = 0;
    if ((version & VERSION_NOT_NT) && major < 4) {
        ShowNotice(GetMessage(MSG_NEEDS_WIN95), 0);
        return false;
    }
    launchState.windows4OrLater = major >= 4 ? 1 : 0;
    return true;
}

UINT StartupMessageButtons(uint32_t flags) {
    if (!(flags & SFX_STARTUP_ASK)) return MB_OK;
    return (flags & SFX_STARTUP_OKCANCEL) ? MB_OKCANCEL : MB_YESNO;
}

const char* StartupMessageCaption() {
    bool custom = (sfxConfig.flags & SFX_CUSTOM_TITLE) && launchState.customTitle[0];
    return custom ? launchState.customTitle : SFX_CAPTION;
}

// False when the user declined to go on.
// A silent run asks nothing: it goes on.
static bool ConfirmStartupMessage() {
    if (!launchState.startupMessage || launchState.silent) return true;
    UINT type = StartupMessageButtons(sfxConfig.flags) | MB_TASKMODAL;
    // An installer's box has the author's title, as every box of it has.
    int answer = (sfxConfig.flags & SFX_INSTALLER)
                     ? ShowAnsiBox(nullptr, launchState.startupMessage, type)
                     : MessageBoxA(nullptr, launchState.startupMessage, StartupMessageCaption(), type);
    if (answer == IDNO || answer == IDCANCEL) return false;
    ReleaseBlock(launchState.startupMessage);
    launchState.startupMessage = nullptr;
    return true;
}

// The main dialog, or an installer's progress window (entry 53).
static void RunDialog(int entry, DLGPROC procedure) {
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DIALOG_BLOCK_SIZE);
    if (!handle) return;
    void* block = GlobalLock(handle);
    if (block) {
        MemCopy(block, GetMessage(entry), DIALOG_BLOCK_SIZE);
        DialogBoxIndirectParamA(launchState.instance, static_cast<LPCDLGTEMPLATEA>(block), nullptr,
                                procedure, 0);
        GlobalUnlock(handle);
    }
    GlobalFree(handle);
}

static void TearDown() {
    ReleaseEngineBuffers();
    ReleaseBlock(launchState.customTitle);
    ReleaseBlock(launchState.creationInfo);
    ReleaseBlock(launchState.messageBuffer);
    launchState.customTitle = nullptr;
    launchState.creationInfo = nullptr;
    launchState.messageBuffer = nullptr;
    ReleaseMessageTable();
    ReleaseBlock(launchState.runCommand);
    launchState.runCommand = nullptr;
    WipePassword();
    if (launchState.shellLibrary) FreeLibrary(launchState.shellLibrary);
    launchState.shellLibrary = nullptr;
}

// The author's title, for the caption of an installer image's windows and
// boxes; a plain image keeps ours.
static void TakeInstallerTitle() {
    if (!(sfxConfig.flags & SFX_INSTALLER)) return;
    const char* title = launchState.customTitle;
    DecodeUtf8(title, static_cast<uint16_t>(TextLength(title)), launchState.title);
}

static int LaunchSequence(HINSTANCE instance, char* commandTail) {
    // What follows "--" is the program's (taken again in UTF-16 when it
    // starts), never a switch of ours.
    SplitPassThrough(commandTail);
    // Before anything could be shown, and before any window class exists.
    ReadQuietSwitches(commandTail);
    launchState.failureExit = EXIT_BAD_IMAGE;
    LoadSfxConfig();
    unzipState.archiveFile = HFILE_ERROR;
    ChooseCodePageFont();
    launchState.waitCursor = LoadCursorA(nullptr, IDC_WAIT);
    launchState.arrowCursor = LoadCursorA(nullptr, IDC_ARROW);
    EnterImageFolder();
    launchState.instance = instance;
    SetErrorMode(ERROR_MODE);
    launchState.versionWord = GetVersion();
    LoadShellLibrary();
    AllocateTextBuffers();
    TakeImagePath();

    // The launch trap: with no extraction trap armed, a resume ends the run.
    DisarmExtractionTrap();
    InitialiseFromImage();
    TakeInstallerTitle();

    if (!CheckEntryPoint()) {
        ShowNotice(GetMessage(MSG_DAMAGED), MB_ICONERROR);
        return EXIT_BAD_IMAGE;
    }
    if (HasInfoSwitch(commandTail)) {
        ShowNotice(launchState.creationInfo, 0);
        return EXIT_UNZIPPED;
    }
    launchState.failureExit = EXIT_FAILED;
    if (!PassesVersionGate()) return EXIT_FAILED;
    if (sfxConfig.completeMark == 0) {
        ShowNotice(GetMessage(MSG_INCOMPLETE), MB_ICONERROR);
        return EXIT_BAD_IMAGE;
    }
    unzipState.overwriteWithoutPrompt = (sfxConfig.flags & SFX_OVERWRITE_DEFAULT) != 0;
    unzipState.entryEncrypted = (sfxConfig.flags & SFX_ASK_PASSWORD) != 0;
    // A silent run makes no window, so it needs no window class.
    if (!launchState.silent) RegisterMeterClass(instance);
    if (!ConfirmStartupMessage()) return EXIT_CANCELLED;
    if (sfxConfig.flags & SFX_AUTO_UNZIP) unzipState.autoMode = true;
    ParseSwitches(commandTail);
    if (launchState.runCommand && !AcceptRunCommand()) return EXIT_NOT_STARTED;
    if (sfxConfig.flags & SFX_TEMP_FOLDER) {
        PrepareTempFolder();
    } else if (launchState.runCommand && !unzipState.destFolder[0] && !launchState.silent) {
        // A silent run proposes nothing to anyone: without a folder it fails.
        ProposeNewFolder();
    }
    // Closing the dialog before anything was unzipped is the user's no; a
    // complete unzip makes it 0.
    launchState.exitCode = EXIT_CANCELLED;
    if (launchState.silent) {
        UnzipUnattended(nullptr);
    } else if (launchState.tempFolder) {
        RunDialog(MSG_PROGRESS_DIALOG, ProgressWindowProc);
    } else {
        RunDialog(MSG_MAIN_DIALOG, MainDialogProc);
    }
    if (launchState.exitCode == EXIT_UNZIPPED && launchState.runCommand) launchState.exitCode = RunProgram();
    TearDown();
    RemoveTempFolder();
    return launchState.exitCode;
}

int LaunchMain(HINSTANCE instance, char* commandTail) {
    return ScriptExitCode(LaunchSequence(instance, commandTail));
}
