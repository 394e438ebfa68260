// The run's own folder under the user's temporary folder: made new under a
// name nobody could have prepared, open to the user who runs the image alone,
// and removed with everything the run put there once the program has ended.
#include "launch/launch_state.h"
#include "engine/entry_extract.h"
#include "engine/unzip_state.h"
#include "launch/memory_block.h"
#include "launch/messages.h"
#include "launch/sfx_config.h"
#include "launch/text_util.h"
#include "ui/dest_folder.h"
#include "ui/shown_names.h"

namespace {

enum {
    NAME_ATTEMPTS = 4,
    NAME_LENGTH = 20,  // a backslash, "sfx" and 16 hexadecimal digits
    REMOVAL_PATH_SIZE = 2 * PATH_BUFFER_SIZE,
    REMOVAL_PASSES = 20,
    REMOVAL_PAUSE_MS = 100,
    TOKEN_QUERY_ACCESS = 8,
    TOKEN_USER_CLASS = 1,
    TOKEN_BUFFER_SIZE = 128,
    ACL_SIZE = 96,  // the list's header, one entry's and the longest SID's 68 bytes
    INHERITED_BY_ALL = 3,  // OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE
    DACL_PRESENT_PROTECTED = 0x1004,  // SE_DACL_PRESENT | SE_DACL_PROTECTED
    BASIC_INFO_CLASS = 0,        // FileBasicInfo
    DISPOSITION_INFO_CLASS = 4,  // FileDispositionInfo
};

typedef BOOLEAN(WINAPI* RandomProc)(PVOID, ULONG);
typedef BOOL(WINAPI* OpenProcessTokenProc)(HANDLE, DWORD, HANDLE*);
typedef BOOL(WINAPI* GetTokenInformationProc)(HANDLE, DWORD, LPVOID, DWORD, DWORD*);
typedef BOOL(WINAPI* SetInformationProc)(HANDLE, DWORD, LPVOID, DWORD);

// SECURITY_DESCRIPTOR in its absolute form, and FILE_BASIC_INFO.
struct AbsoluteDescriptor {
    BYTE revision;
    BYTE reserved;
    WORD control;
    void* owner;
    void* group;
    void* sacl;
    void* dacl;
};

struct BasicInformation {
    int64_t times[4];
    DWORD attributes;
};

struct FolderSecurity {
    SECURITY_ATTRIBUTES attributes;
    AbsoluteDescriptor descriptor;
    unsigned char acl[ACL_SIZE];
};

FARPROC AdvapiProc(const char* name) { return GetProcAddress(GetModuleHandleA("advapi32.dll"), name); }

// The system's random generator lives in ADVAPI32, which the image imports
// anyway; systems before it get what the clock gives. Either way the folder
// is made new, so a folder someone prepared is never taken over.
void FillRandom(DWORD* words) {
    RandomProc random = reinterpret_cast<RandomProc>(reinterpret_cast<void (*)()>(AdvapiProc("SystemFunction036")));
    if (random && random(words, 2 * sizeof(DWORD))) return;
    words[0] ^= GetTickCount();
    words[1] = words[1] * 69069u + words[0];
}

// Only the user who runs the image may open the folder and what is made in
// it: a protected list of one entry, for the token's user, that everything
// inside inherits. False where the system has no token to ask (then the
// folder takes what its parent gives, as a user's temporary folder does).
bool UserOnlySecurity(FolderSecurity* security) {
    OpenProcessTokenProc openToken =
        reinterpret_cast<OpenProcessTokenProc>(reinterpret_cast<void (*)()>(AdvapiProc("OpenProcessToken")));
    GetTokenInformationProc tokenInformation = reinterpret_cast<GetTokenInformationProc>(
        reinterpret_cast<void (*)()>(AdvapiProc("GetTokenInformation")));
    HANDLE token;
    // The current process's pseudo handle.
    if (!openToken || !tokenInformation || !openToken(reinterpret_cast<HANDLE>(-1), TOKEN_QUERY_ACCESS, &token)) {
        return false;
    }
    void* user[TOKEN_BUFFER_SIZE / sizeof(void*)];
    DWORD length;
    bool known = tokenInformation(token, TOKEN_USER_CLASS, user, sizeof user, &length);
    CloseHandle(token);
    if (!known) return false;
    // TOKEN_USER begins with a pointer to the SID.
    const unsigned char* sid = static_cast<const unsigned char*>(user[0]);
    uint32_t sidLength = 8 + 4 * sid[1];
    // ACL: revision 2, its size, one entry. ACE: allowed, inherited by files
    // and folders, its size, every right on them, then the SID.
    static const unsigned char HEAD[16] = {2, 0, 0, 0, 1, 0, 0, 0, 0, INHERITED_BY_ALL, 0, 0, 0xFF, 0x01, 0x1F, 0};
    unsigned char* acl = security->acl;
    uint32_t aceLength = 8 + sidLength;
    if (8 + aceLength > ACL_SIZE) return false;
    MemCopy(acl, HEAD, sizeof HEAD);
    acl[2] = static_cast<unsigned char>(8 + aceLength);
    acl[10] = static_cast<unsigned char>(aceLength);
    MemCopy(acl + 16, sid, sidLength);
    security->descriptor.revision = 1;
    security->descriptor.control = DACL_PRESENT_PROTECTED;
    security->descriptor.dacl = acl;
    security->attributes.nLength = sizeof security->attributes;
    security->attributes.lpSecurityDescriptor = &security->descriptor;
    return true;
}

bool IsDotName(const WCHAR* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Opened as itself, never what a link or junction points to; no sharing of
// the right to delete, so that nobody can move it or put something else
// under its name while it is open.
HANDLE OpenEntry(const WCHAR* path, DWORD access, DWORD flags) {
    return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// Deletes what stands under the name as itself: a file, a link, a junction,
// a mount point, or a folder if it is empty by now; nothing behind a link.
void DeleteEntry(const WCHAR* path, SetInformationProc setInformation) {
    DWORD access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
    // Where the system cannot delete through a handle already open (before
    // Vista), the handle is opened to delete its file when it closes.
    DWORD flags = setInformation ? 0 : FILE_FLAG_DELETE_ON_CLOSE;
    HANDLE entry = OpenEntry(path, access, flags);
    if (entry == INVALID_HANDLE_VALUE && !setInformation) {
        // A read-only file cannot be opened so; there, and only there, its
        // attribute is changed by name.
        SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
        entry = OpenEntry(path, access, flags);
    }
    if (entry == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION information;
    if (setInformation && GetFileInformationByHandle(entry, &information)) {
        // A link's attribute is not touched: it might be its target's.
        if ((information.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
            FILE_ATTRIBUTE_READONLY) {
            BasicInformation basic;
            MemFill(&basic, 0, sizeof basic);
            basic.attributes = FILE_ATTRIBUTE_NORMAL;
            setInformation(entry, BASIC_INFO_CLASS, &basic, sizeof basic);
        }
        BOOLEAN remove = TRUE;
        setInformation(entry, DISPOSITION_INFO_CLASS, &remove, sizeof remove);
    }
    CloseHandle(entry);
}

// `path` (of `length` units) is one entry. A folder is entered only while it
// is held open, and only when its handle says it is a folder and no link:
// its kind is never taken from a search made before, nor from its name once
// it is no longer held. What cannot go (in use, a name too long for the
// path) stays where it is, without a word.
void RemoveEntry(WCHAR* path, uint32_t length, SetInformationProc setInformation) {
    HANDLE held = OpenEntry(path, FILE_READ_ATTRIBUTES, 0);
    if (held == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileInformationByHandle(held, &information) &&
        (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
            FILE_ATTRIBUTE_DIRECTORY) {
        WIN32_FIND_DATAW found;
        path[length] = '\\';
        path[length + 1] = '*';
        path[length + 2] = 0;
        HANDLE search = FindFirstFileW(path, &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const WCHAR* name = found.cFileName;
                if (IsDotName(name)) continue;
                uint32_t end = length + 1;
                while (*name && end < REMOVAL_PATH_SIZE - 3) path[end++] = *name++;
                path[end] = 0;
                if (*name) continue;
                // Only what the search saw as a folder may need entering.
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    RemoveEntry(path, end, setInformation);
                } else {
                    DeleteEntry(path, setInformation);
                }
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        path[length] = 0;
    }
    CloseHandle(held);
    DeleteEntry(path, setInformation);
}

}  // namespace

void ProposeNewFolder() {
    char* folder = unzipState.destFolder;
    if (!DefaultTempFolder(folder)) return;
    uint32_t base = TextLength(folder);
    if (base > 0 && folder[base - 1] == '\\') --base;
    if (base + NAME_LENGTH >= PATH_BUFFER_SIZE) {
        folder[0] = 0;
        return;
    }
    DWORD random[2] = {0, 0};
    FillRandom(random);
    wsprintfA(folder + base, "\\sfx%08lx%08lx", random[0], random[1]);
}

void PrepareTempFolder() {
    char* folder = unzipState.destFolder;
    WCHAR* wide = unzipState.destFolderW;
    bool hasWide = SystemHasWideCalls();
    // The user's temporary folder as the system holds it: in UTF-16, so a
    // profile named beyond the ANSI page is not taken for a look-alike.
    static const char16_t TMP[] = u"TMP";
    static const char16_t TEMP[] = u"TEMP";
    DWORD length = 0;
    if (hasWide) {
        length = GetEnvironmentVariableW(reinterpret_cast<LPCWSTR>(TMP), wide, PATH_BUFFER_SIZE);
        if (length == 0 || length >= PATH_BUFFER_SIZE) {
            length = GetEnvironmentVariableW(reinterpret_cast<LPCWSTR>(TEMP), wide, PATH_BUFFER_SIZE);
        }
    }
    if (length == 0 || length >= PATH_BUFFER_SIZE) {
        if (!DefaultTempFolder(folder)) ReportNamedFailure(MSG_CANT_CREATE_FOLDER, GetMessage(MSG_TEMP));
        WidenName(wide, folder);
        length = 0;
        while (wide[length]) ++length;
    }
    if (length > 0 && wide[length - 1] == '\\') --length;
    FolderSecurity security;
    MemFill(&security, 0, sizeof security);
    bool secured = hasWide && UserOnlySecurity(&security);
    DWORD random[2] = {0, 0};
    for (int attempt = 0; length + NAME_LENGTH < PATH_BUFFER_SIZE && attempt < NAME_ATTEMPTS; ++attempt) {
        FillRandom(random);
        char name[NAME_LENGTH + 1];
        wsprintfA(name, "\\sfx%08lx%08lx", random[0], random[1]);
        for (int i = 0; i <= NAME_LENGTH; ++i) wide[length + i] = static_cast<unsigned char>(name[i]);
        // Its ANSI form is what the dialog shows; the unzip goes by the wide one.
        WideCharToMultiByte(CP_ACP, 0, wide, -1, folder, PATH_BUFFER_SIZE, nullptr, nullptr);
        bool made = hasWide ? CreateDirectoryW(wide, secured ? &security.attributes : nullptr)
                            : CreateDirectoryA(folder, nullptr);
        if (made) {
            launchState.tempFolder = true;
            unzipState.destWide = hasWide;
            // The folder is new: nothing to ask about, nothing to choose.
            unzipState.autoMode = true;
            return;
        }
    }
    ReportNamedFailure(MSG_CANT_CREATE_FOLDER, wide);
}

// Through handles, so that no link is followed and no name can be made to
// mean something else in the middle of the removal. Windows 95 and 98 have
// no handles on folders: there the folder stays.
void RemoveTempFolder() {
    if (!launchState.tempFolder || !unzipState.destWide) return;
    launchState.tempFolder = false;
    WCHAR path[REMOVAL_PATH_SIZE];
    MemCopy(path, unzipState.destFolderW, sizeof unzipState.destFolderW);
    uint32_t length = 0;
    while (path[length]) ++length;
    SetInformationProc setInformation = reinterpret_cast<SetInformationProc>(
        reinterpret_cast<void (*)()>(KernelProc("SetFileInformationByHandle")));
    // A program that has just ended may still hold its files for a moment
    // (the system closing its handles, a scanner looking at what it wrote):
    // more passes, a tenth of a second apart, for up to two seconds.
    for (int pass = 0; pass < REMOVAL_PASSES; ++pass) {
        RemoveEntry(path, length, setInformation);
        if (!PathExists(path)) return;
        Sleep(REMOVAL_PAUSE_MS);
    }
}
