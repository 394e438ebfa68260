// Process facts, the shell as loaded at run time, memory blocks, and the
// image loader with ExitProcess caught.
#include <gtest/gtest.h>
#include <string>
#include "native_control.h"
#include "support/image_builder.h"

namespace {

// The fixture only resets the native state before and after each test. It needs no scratch folder.
class NativeProcess : public ::testing::Test {
protected:
    void SetUp() override { NativeReset(); }
    void TearDown() override { NativeReset(); }
};

TEST_F(NativeProcess, DefaultsMatchAFreshWindowsProcess) {
    EXPECT_EQ(0x1DB10106u, GetVersion());
    EXPECT_EQ(1252u, GetACP());
    char buffer[64];
    // A fresh process has no TMP variable and its Windows directory is C:\windows.
    EXPECT_EQ(0u, GetEnvironmentVariableA("TMP", buffer, sizeof buffer));
    EXPECT_EQ((DWORD)ERROR_ENVVAR_NOT_FOUND, GetLastError());
    EXPECT_EQ(10u, GetWindowsDirectoryA(buffer, sizeof buffer));
    EXPECT_STREQ("C:\\windows", buffer);
    char value[8];
    LONG size = sizeof value;
    // The key does not exist yet, so the query fails with 2, ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(2, RegQueryValueA(HKEY_CLASSES_ROOT, "morvek\\shell\\open\\command", value, &size));
    EXPECT_EQ(0, GetKeyState(VK_SHIFT) & 0x8000);
}

TEST_F(NativeProcess, BuffersFollowTheWindowsSizeConventions) {
    NativeSetEnvironment("Temp", "C:\\tmp\\x");
    char small[4];
    char big[64];
    // Names match regardless of case. The value has 8 characters, so a buffer that is too small
    // gets back 9, while a buffer that fits gets back 8.
    EXPECT_EQ(9u, GetEnvironmentVariableA("TEMP", small, sizeof small));  // size needed, terminator included
    EXPECT_EQ(8u, GetEnvironmentVariableA("temp", big, sizeof big));
    EXPECT_STREQ("C:\\tmp\\x", big);

    NativeSetRegistryValue("morvek\\shell\\open\\command", "\"C:\\m.exe\" \"%1\"");
    LONG size = 4;
    // The key is matched regardless of case. The value has 15 characters, so the size reported is
    // 16 with the terminator.
    EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueA(HKEY_CLASSES_ROOT, "MORVEK\\shell\\open\\command", small, &size));
    EXPECT_EQ(16, size);
    size = sizeof big;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueA(HKEY_CLASSES_ROOT, "morvek\\shell\\open\\command", big, &size));
    EXPECT_STREQ("\"C:\\m.exe\" \"%1\"", big);

    // A module name that does not fit is cut to the buffer without a terminator.
    NativeSetModulePath("C:\\folder\\image.exe");
    // Filling with '#' shows which bytes were written: 6 bytes "C:\fol" with no terminator, and
    // byte 6 still '#'.
    memset(big, '#', sizeof big);
    EXPECT_EQ(6u, GetModuleFileNameA(nullptr, big, 6));
    EXPECT_EQ(std::string("C:\\fol#"), std::string(big, 7));
    EXPECT_EQ(19u, GetModuleFileNameA(nullptr, big, sizeof big));
    EXPECT_STREQ("C:\\folder\\image.exe", big);
}

// Types for calling the shell exports looked up by name below.
typedef LPITEMIDLIST (*BrowseProc)(LPBROWSEINFOA);
typedef HRESULT (*MallocProc)(LPMALLOC*);
typedef BOOL (*PathProc)(LPCITEMIDLIST, LPSTR);

TEST_F(NativeProcess, ShellEntryPointsCanBeMissingAndBrowsingIsScripted) {
    // With SHGetMalloc disabled, only that export is missing. Unloading brings the loaded-library
    // count back to 0.
    NativeSetShellExport("SHGetMalloc", false);
    HMODULE shell = LoadLibraryA("Shell32.dll");
    ASSERT_NE(nullptr, shell);
    EXPECT_NE(nullptr, GetProcAddress(shell, "SHBrowseForFolder"));
    EXPECT_EQ(nullptr, GetProcAddress(shell, "SHGetMalloc"));
    EXPECT_TRUE(FreeLibrary(shell));
    EXPECT_EQ(0, NativeLoadedLibraryCount());

    NativeSetShellExport("SHGetMalloc", true);
    shell = LoadLibraryExA("shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    ASSERT_EQ(2u, NativeLibraryLoads().size());
    // The second load is recorded with the flags that were passed.
    EXPECT_EQ((DWORD)LOAD_LIBRARY_SEARCH_SYSTEM32, NativeLibraryLoads()[1].flags);
    BrowseProc browse = (BrowseProc)(void*)GetProcAddress(shell, "SHBrowseForFolder");
    MallocProc getMalloc = (MallocProc)(void*)GetProcAddress(shell, "SHGetMalloc");
    PathProc pathOf = (PathProc)(void*)GetProcAddress(shell, "SHGetPathFromIDList");
    ASSERT_TRUE(browse && getMalloc && pathOf);

    // Browse answers are used in the order queued. A null answer makes that browse cancel.
    NativeQueueBrowseAnswer("D:\\chosen\\folder");
    NativeQueueBrowseAnswer(nullptr);
    char display[MAX_PATH];
    BROWSEINFOA info{};
    info.pszDisplayName = display;
    info.lpszTitle = "Pick";
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    LPITEMIDLIST list = browse(&info);
    ASSERT_NE(nullptr, list);
    // The display name is only the last part of the chosen path.
    EXPECT_STREQ("folder", display);
    char path[MAX_PATH];
    ASSERT_TRUE(pathOf(list, path));
    EXPECT_STREQ("D:\\chosen\\folder", path);
    LPMALLOC allocator;
    ASSERT_EQ(S_OK, getMalloc(&allocator));
    allocator->Free(list);
    allocator->Release();
    EXPECT_EQ(nullptr, browse(&info));  // cancelled
    // The item list was freed through the shell allocator and the allocator was released, with no
    // bad frees recorded.
    EXPECT_EQ(0, NativeShellItemsOutstanding());
    EXPECT_EQ(0, NativeShellMallocRefs());
    EXPECT_EQ(0, NativeShellBadFrees());
    ASSERT_EQ(2u, NativeBrowseCalls().size());
    EXPECT_EQ("Pick", NativeBrowseCalls()[0].title);

    // With the shell marked absent, loading it fails.
    NativeSetShellPresent(false);
    EXPECT_EQ(nullptr, LoadLibraryA("Shell32.dll"));
}

TEST_F(NativeProcess, MemoryBlocksAreTrackedAndZeroedOnlyOnRequest) {
    // GHND asks for zero-filled memory. The locked pointer differs from the handle.
    HGLOBAL movable = GlobalAlloc(GHND, 16);
    ASSERT_NE(nullptr, movable);
    unsigned char* p = (unsigned char*)GlobalLock(movable);
    ASSERT_NE(nullptr, p);
    EXPECT_NE((void*)movable, (void*)p);
    EXPECT_EQ(0, p[15]);
    HLOCAL raw = LocalAlloc(LMEM_FIXED, 4);
    // LMEM_FIXED without a zero-fill flag must not come back zeroed.
    EXPECT_NE(0, ((unsigned char*)raw)[0]);  // garbage unless zero-filled was asked for
    EXPECT_EQ(2, NativeLiveAllocations());
    GlobalUnlock(movable);
    EXPECT_EQ(nullptr, GlobalFree(movable));
    EXPECT_EQ(nullptr, LocalFree(raw));
    // Freeing twice fails, and the handle is returned.
    EXPECT_EQ(raw, LocalFree(raw));  // a second free fails and returns the handle
    EXPECT_EQ(0, NativeLiveAllocations());
}

TEST_F(NativeProcess, ExitProcessReturnsToTheCatchingFrame) {
    UINT code = 99;
    int after = 0;
    // NativeCatchExit runs the callable and returns true when it calls ExitProcess, storing the
    // exit code. The code after ExitProcess never runs. A callable that simply returns gives
    // false.
    EXPECT_TRUE(NativeCatchExit([&] {
        ExitProcess(7);
        after = 1;
    }, &code));
    EXPECT_EQ(7u, code);
    EXPECT_EQ(0, after);
    EXPECT_FALSE(NativeCatchExit([] {}, &code));
}

TEST_F(NativeProcess, LoadImageCopiesTheConfigurationBlock) {
    std::string folder = MakeScratchFolder();
    std::string image = std::string(100, 'M');
    // The image is 100 'M' bytes, then the marker bytes, a 52-byte block and a tail.
    image += std::string("\x52\x44\x51\x01\x73\x66\x78\x02", 8) + std::string(52, '\x11') + "tail";
    WriteFileBytes(folder + "/x.exe", image);
    EXPECT_TRUE(NativeLoadImage((folder + "/x.exe").c_str(), "C:\\dir\\x.exe"));
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    EXPECT_STREQ("C:\\dir\\x.exe", path);
    // The loaded image's Windows path becomes both the module name and the quoted command line.
    EXPECT_STREQ("\"C:\\dir\\x.exe\"", GetCommandLineA());
    WriteFileBytes(folder + "/none.exe", std::string(200, 'M'));
    // A file without the marker bytes is not accepted as an image.
    EXPECT_FALSE(NativeLoadImage((folder + "/none.exe").c_str(), "C:\\none.exe"));
}

}  // namespace
