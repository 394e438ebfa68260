// The sandbox file system: path translation, the _l* calls as Windows
// defines them, volumes, file times and fault injection.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include "native_control.h"
#include "support/image_builder.h"

namespace {

// Each test gets a fresh scratch root: drive C is mapped to root/c, drive A to root/a, and the
// share \\server\pub to root/share. The current directory is C:\work. Every expected host path
// below is relative to that root.
class NativeFiles : public ::testing::Test {
protected:
    // NativeReset runs first so that no mapping, fault plan or handle from an earlier test carries
    // over. The folders are made before they are mapped, and C:\work must exist because
    // SetCurrentDirectoryA refuses a missing folder.
    void SetUp() override {
        NativeReset();
        root = MakeScratchFolder();
        mkdir((root + "/c").c_str(), 0777);
        mkdir((root + "/c/work").c_str(), 0777);
        mkdir((root + "/a").c_str(), 0777);
        mkdir((root + "/share").c_str(), 0777);
        ASSERT_TRUE(NativeMapDrive('C', (root + "/c").c_str()));
        ASSERT_TRUE(NativeMapDrive('A', (root + "/a").c_str()));
        ASSERT_TRUE(NativeMapShare("server", "pub", (root + "/share").c_str()));
        ASSERT_TRUE(SetCurrentDirectoryA("C:\\work"));
    }
    // Resetting again keeps global state such as the code page, read-ahead or fault plans from
    // reaching tests in other fixtures.
    void TearDown() override { NativeReset(); }
    // The host scratch folder that all mapped drives and the share hang below.
    std::string root;
};

TEST_F(NativeFiles, TranslatesWindowsPathsInsideTheirMappedRoot) {
    struct Case {
        const char* windows;
        const char* host;  // relative to root; null: refused
    } cases[] = {
        {"C:\\dir\\file.txt", "/c/dir/file.txt"},
        {"c:/dir/file.txt", "/c/dir/file.txt"},
        {"file.txt", "/c/work/file.txt"},
        {"C:file.txt", "/c/work/file.txt"},
        {"A:file.txt", "/a/file.txt"},
        {"\\top.txt", "/c/top.txt"},
        {"..\\..\\..\\etc\\passwd", "/c/etc/passwd"},
        {"C:\\a\\..\\..\\..\\b", "/c/b"},
        {"C:\\.\\x\\.\\y", "/c/x/y"},
        {"C:\\dir\\name. .", "/c/dir/name"},
        {"C:\\a.\\b..\\c", "/c/a/b./c"},
        {"C:\\...\\x", nullptr},
        {"C:\\dir\\...", "/c/dir"},
        {"C:\\dir\\..", "/c"},
        {"\\\\SERVER\\PUB\\dir\\f", "/share/dir/f"},
        {"\\\\server\\pub\\..\\..\\x", "/share/x"},
        {"\\\\other\\pub\\f", nullptr},
        {"Q:\\f", nullptr},
        {"C:\\a:b", nullptr},
        {"C:\\a\\b?", nullptr},
        {"C:\\a|b", nullptr},
        {"C:\\bell\x07", nullptr},
    };
    // Every case is checked, even after an earlier one fails. On an expected refusal, the message
    // also shows any host path that was produced anyway.
    for (const Case& c : cases) {
        std::string host;
        bool ok = NativeHostPath(c.windows, &host);
        // A null host marks a path that the translation must refuse.
        if (!c.host) {
            EXPECT_FALSE(ok) << c.windows << " -> " << host;
        } else {
            EXPECT_TRUE(ok) << c.windows;
            EXPECT_EQ(root + c.host, host) << c.windows;
        }
    }
}

// An ANSI path is read through its page and split by characters, as CharNextA
// steps: in 932 the trail byte of ソ (83 5C) separates nothing. Host names are
// the characters' UTF-8; a page's bytes without a character keep their bytes.
TEST_F(NativeFiles, AnsiPathsSplitByCharactersOfTheirPage) {
    // The same bytes must split differently depending on the code page that is active when the
    // path is translated.
    struct Case {
        UINT page;
        const char* windows;
        const char* host;
    } cases[] = {
        {932, "C:\\x\x83\x5C\\f\x83\x5C", "/c/x\xE3\x82\xBD/f\xE3\x82\xBD"},
        {1252, "C:\\x\x83\x5C\\f", "/c/x\xC6\x92/f"},
        {949, "C:\\COM\xA9\xF6", "/c/COM\xC2\xB9"},
        {65001, "C:\\COM\xC2\xB9\\\xFF", "/c/COM\xC2\xB9/\xFF"},
        {932, "C:\\\x81", "/c/\x81"},
    };
    for (const Case& c : cases) {
        // The code page is global state that stays set across cases. NativeReset in TearDown puts
        // it back before the next test.
        NativeSetCodePage(c.page);
        std::string host;
        EXPECT_TRUE(NativeHostPath(c.windows, &host)) << c.windows;
        EXPECT_EQ(root + c.host, host) << c.page;
    }
}

// A mapping whose target steps above its own folder is refused. A bare ".." is refused too. A
// folder inside the scratch root with a trailing slash is accepted.
TEST_F(NativeFiles, RefusesMappingsThatClimbOutOfTheirFolder) {
    EXPECT_FALSE(NativeMapDrive('D', (root + "/c/../..").c_str()));
    EXPECT_FALSE(NativeMapDrive('D', (root + "/../x").c_str()));
    EXPECT_FALSE(NativeMapDrive('D', ".."));
    EXPECT_TRUE(NativeMapDrive('D', (root + "/c/").c_str()));
}

// The _l* calls return byte counts from _lwrite and _lread, 0 from a successful _lclose, and the
// new absolute position from _llseek. Every failure is reported as HFILE_ERROR.
TEST_F(NativeFiles, ReadSeekAndWriteFollowTheWindowsContract) {
    HFILE out = _lcreat("C:\\data.bin", 0);
    ASSERT_NE(HFILE_ERROR, out);
    EXPECT_EQ(10u, _lwrite(out, "0123456789", 10));
    EXPECT_EQ(0, _lclose(out));
    // The handle is gone after the first close, so a second close fails.
    EXPECT_EQ(HFILE_ERROR, _lclose(out));

    HFILE in = _lopen("C:\\data.bin", OF_READ | OF_SHARE_DENY_WRITE);
    ASSERT_NE(HFILE_ERROR, in);
    char buffer[16] = {};
    EXPECT_EQ(4u, _lread(in, buffer, 4));
    EXPECT_EQ(std::string("0123"), std::string(buffer, 4));
    EXPECT_EQ(8, _llseek(in, 8, FILE_BEGIN));
    // The file holds 10 bytes, so from position 8 only 2 remain.
    EXPECT_EQ(2u, _lread(in, buffer, 16));  // short at the end
    EXPECT_EQ(0u, _lread(in, buffer, 16));  // nothing left, no error
    // FILE_END counts from the 10-byte size, giving 10 - 3 = 7. The next FILE_CURRENT seek then
    // gives 7 + 2 = 9.
    EXPECT_EQ(7, _llseek(in, -3, FILE_END));
    EXPECT_EQ(9, _llseek(in, 2, FILE_CURRENT));
    // 9 - 20 would be negative, so the seek is refused.
    EXPECT_EQ(HFILE_ERROR, _llseek(in, -20, FILE_CURRENT));
    EXPECT_EQ(9, _llseek(in, 0, FILE_CURRENT));  // a refused seek leaves the position
    EXPECT_EQ(20, _llseek(in, 20, FILE_BEGIN));   // past the end is allowed
    EXPECT_EQ(0, _lclose(in));

    // Both a closed handle and HFILE_ERROR itself read as errors. The UINT cast matches _lread's
    // unsigned return type.
    EXPECT_EQ((UINT)HFILE_ERROR, _lread(in, buffer, 1));
    EXPECT_EQ((UINT)HFILE_ERROR, _lread(HFILE_ERROR, buffer, 1));
    EXPECT_EQ(HFILE_ERROR, _lopen("C:\\missing.bin", OF_READ));
    EXPECT_EQ((DWORD)ERROR_FILE_NOT_FOUND, GetLastError());
    EXPECT_EQ(HFILE_ERROR, _lopen("C:\\work", OF_READ));  // a folder
    EXPECT_EQ(HFILE_ERROR, _lcreat("C:\\nofolder\\x", 0));
    // Neither the failed opens nor the closed handles leave a file open.
    EXPECT_EQ(0, NativeOpenFileCount());
}

// A reader is served from large pieces read ahead; what it gets must still
// be the file as it is: across the pieces' ends, after seeks back and
// forth, and after the file was written or created again through another
// handle.
TEST_F(NativeFiles, AReaderSeesTheFileAsItIs) {
    NativeSetReadAhead(true);
    std::string content(200000, '\0');
    // Each byte depends on its position, so a byte served from the wrong offset is caught. The i /
    // 251 term keeps the pattern from repeating every 256 bytes.
    for (size_t i = 0; i < content.size(); ++i) content[i] = (char)(i * 7 + i / 251);
    HFILE out = _lcreat("C:\\big.bin", 0);
    ASSERT_EQ(content.size(), _lwrite(out, content.data(), (UINT)content.size()));
    ASSERT_EQ(0, _lclose(out));

    HFILE in = _lopen("C:\\big.bin", OF_READ | OF_SHARE_DENY_WRITE);
    std::string got;
    char buffer[3000];
    // 3000 does not divide 65536, so some reads straddle the 64 KiB offsets probed below.
    for (UINT n; (n = _lread(in, buffer, sizeof buffer)) != 0;) got.append(buffer, n);
    EXPECT_TRUE(got == content);
    // These offsets sit on both sides of 64 KiB multiples, plus the last byte. They are visited
    // out of order, so some seeks go backwards.
    for (LONG at : {65535L, 10L, 131072L, 65536L, 199999L}) {
        ASSERT_EQ(at, _llseek(in, at, FILE_BEGIN));
        ASSERT_EQ(1u, _lread(in, buffer, 1));
        EXPECT_EQ(content[(size_t)at], buffer[0]) << at;
    }

    // The reader has the bytes around 64 KiB ahead when another handle
    // changes them, then the file's start when it is created anew.
    _llseek(in, 65535, FILE_BEGIN);
    ASSERT_EQ(1u, _lread(in, buffer, 1));
    // A second handle overwrites bytes 65536 to 65539 while the reader has just read byte 65535.
    HFILE writer = _lopen("C:\\big.bin", OF_WRITE);
    _llseek(writer, 65536, FILE_BEGIN);
    EXPECT_EQ(4u, _lwrite(writer, "NEW!", 4));
    EXPECT_EQ(0, _lclose(writer));
    _llseek(in, 65535, FILE_BEGIN);
    ASSERT_EQ(6u, _lread(in, buffer, 6));
    // The six bytes expected are the unchanged byte at 65535, the four bytes just written, then
    // the old byte at 65540.
    EXPECT_EQ(std::string(1, content[65535]) + "NEW!" + content[65540], std::string(buffer, 6));

    _llseek(in, 0, FILE_BEGIN);
    ASSERT_EQ(1u, _lread(in, buffer, 1));
    // _lcreat cuts the file to zero length through another handle, while the reader has just read
    // the file's start.
    HFILE again = _lcreat("C:\\big.bin", 0);
    EXPECT_EQ(0, _lclose(again));
    EXPECT_EQ(0, _llseek(in, 0, FILE_BEGIN));
    // Nothing is served from earlier reads: the read returns 0 and the end of the file is at 0.
    EXPECT_EQ(0u, _lread(in, buffer, sizeof buffer));
    EXPECT_EQ(0, _llseek(in, 0, FILE_END));
    EXPECT_EQ(0, _lclose(in));
}

// Host permission checks do not stop root, so the refusal tested here must come from the 0444 mode
// being reported as FILE_ATTRIBUTE_READONLY.
TEST_F(NativeFiles, ReadOnlyFilesRefuseWritersEvenForRoot) {
    WriteFileBytes(root + "/c/locked.txt", "keep");
    chmod((root + "/c/locked.txt").c_str(), 0444);
    EXPECT_EQ((DWORD)(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY), GetFileAttributesA("C:\\locked.txt"));
    // _lcreat would truncate the file, so it is refused with ERROR_ACCESS_DENIED. Opening for
    // reading is still allowed.
    EXPECT_EQ(HFILE_ERROR, _lcreat("C:\\locked.txt", 0));
    EXPECT_EQ((DWORD)ERROR_ACCESS_DENIED, GetLastError());
    EXPECT_EQ(HFILE_ERROR, _lopen("C:\\locked.txt", OF_WRITE));
    HFILE f = _lopen("C:\\locked.txt", OF_READ);
    EXPECT_NE(HFILE_ERROR, f);
    _lclose(f);
    // The contents survive both refused writers.
    EXPECT_EQ("keep", ReadFileBytes(root + "/c/locked.txt"));
}

// A zero-length _lwrite truncates the file at the current position, here 2, so "abcdef" becomes
// "ab".
TEST_F(NativeFiles, WriteOfNothingCutsTheFile) {
    HFILE f = _lcreat("C:\\cut.bin", 0);
    _lwrite(f, "abcdef", 6);
    _llseek(f, 2, FILE_BEGIN);
    EXPECT_EQ(0u, _lwrite(f, "", 0));
    _lclose(f);
    EXPECT_EQ("ab", ReadFileBytes(root + "/c/cut.bin"));
}

// A read that is not hit by a fault returns the full 10 bytes. NativeFailCall's second argument is
// the call's number in the count that NativeCallCount reports. true makes that call and all later
// ones fail. A trailing number makes the call short by returning that many bytes.
TEST_F(NativeFiles, FaultsHitTheChosenCallsAndEveryCallIsCounted) {
    WriteFileBytes(root + "/c/in.bin", std::string(100, 'x'));
    HFILE f = _lopen("C:\\in.bin", OF_READ);
    char buffer[100];
    NativeFailCall(NATIVE_OP_READ, 2, false, 7);  // second read: short
    NativeFailCall(NATIVE_OP_READ, 4, true);       // fourth and later: error
    EXPECT_EQ(10u, _lread(f, buffer, 10));
    EXPECT_EQ(7u, _lread(f, buffer, 10));
    EXPECT_EQ(10u, _lread(f, buffer, 10));
    EXPECT_EQ((UINT)HFILE_ERROR, _lread(f, buffer, 10));
    EXPECT_EQ((UINT)HFILE_ERROR, _lread(f, buffer, 10));
    // All five reads are counted, including the two that failed.
    EXPECT_EQ(5, NativeCallCount(NATIVE_OP_READ));
    NativeFailCall(NATIVE_OP_SEEK, 1);
    EXPECT_EQ(HFILE_ERROR, _llseek(f, 0, FILE_BEGIN));
    // The seek fault hits only the first seek, so the retry succeeds.
    EXPECT_EQ(0, _llseek(f, 0, FILE_BEGIN));
    _lclose(f);

    // The first write stops after 3 bytes and the second fails, so the file holds only "abc".
    NativeFailCall(NATIVE_OP_WRITE, 1, false, 3);
    NativeFailCall(NATIVE_OP_WRITE, 2);
    HFILE out = _lcreat("C:\\out.bin", 0);
    EXPECT_EQ(3u, _lwrite(out, "abcdef", 6));
    EXPECT_EQ((UINT)HFILE_ERROR, _lwrite(out, "abcdef", 6));
    _lclose(out);
    EXPECT_EQ("abc", ReadFileBytes(root + "/c/out.bin"));

    NativeFailCall(NATIVE_OP_MKDIR, 1);
    NativeFailCall(NATIVE_OP_ALLOC, 1);
    // The open and create counts already include this test's earlier calls, so the next call's
    // number is the count plus one.
    NativeFailCall(NATIVE_OP_OPEN, NativeCallCount(NATIVE_OP_OPEN) + 1);
    NativeFailCall(NATIVE_OP_CREATE, NativeCallCount(NATIVE_OP_CREATE) + 1);
    EXPECT_FALSE(CreateDirectoryA("C:\\new", nullptr));
    EXPECT_EQ(nullptr, GlobalAlloc(GHND, 10));
    EXPECT_EQ(HFILE_ERROR, _lopen("C:\\in.bin", OF_READ));
    EXPECT_EQ(HFILE_ERROR, _lcreat("C:\\x.bin", 0));
    // Each of these faults hits a single call, so the retry of CreateDirectoryA succeeds.
    EXPECT_TRUE(CreateDirectoryA("C:\\new", nullptr));
    EXPECT_FALSE(CreateDirectoryA("C:\\new", nullptr));
    EXPECT_EQ((DWORD)ERROR_ALREADY_EXISTS, GetLastError());
    // A missing parent gives ERROR_PATH_NOT_FOUND, while an existing folder gives
    // ERROR_ALREADY_EXISTS.
    EXPECT_FALSE(CreateDirectoryA("C:\\no\\deeper", nullptr));
    EXPECT_EQ((DWORD)ERROR_PATH_NOT_FOUND, GetLastError());
}

TEST_F(NativeFiles, FindsByExactNameAndByPattern) {
    WriteFileBytes(root + "/c/work/Long File Name.exe", "x");
    WriteFileBytes(root + "/c/work/other.zip", "yy");
    WIN32_FIND_DATAA data;
    // A plain name finds exactly one entry: its long name with spaces and its size of 1.
    HANDLE find = FindFirstFileA("C:\\work\\Long File Name.exe", &data);
    ASSERT_NE(INVALID_HANDLE_VALUE, find);
    EXPECT_STREQ("Long File Name.exe", data.cFileName);
    EXPECT_EQ(1u, data.nFileSizeLow);
    EXPECT_FALSE(FindNextFileA(find, &data));
    EXPECT_TRUE(FindClose(find));

    // The pattern's extension matches regardless of case.
    find = FindFirstFileA("C:\\work\\*.ZIP", &data);
    ASSERT_NE(INVALID_HANDLE_VALUE, find);
    EXPECT_STREQ("other.zip", data.cFileName);
    FindClose(find);
    EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileA("C:\\work\\none.*", &data));
    // A path that ends in a backslash finds nothing.
    EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileA("C:\\work\\", &data));
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA("C:\\work"));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("C:\\none"));
    // The find handles, all closed or never returned, leave no file open.
    EXPECT_EQ(0, NativeOpenFileCount());
}

TEST_F(NativeFiles, DrivesReportTypeAndAChangeableLabel) {
    EXPECT_EQ((UINT)DRIVE_REMOVABLE, GetDriveTypeA("A:\\"));
    EXPECT_EQ((UINT)DRIVE_FIXED, GetDriveTypeA("C:\\"));
    // Q is not mapped, so it has no root.
    EXPECT_EQ((UINT)DRIVE_NO_ROOT_DIR, GetDriveTypeA("Q:\\"));
    char label[32];
    EXPECT_FALSE(GetVolumeInformationA("Q:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
    // A malformed root is refused with ERROR_INVALID_PARAMETER, not just reported as missing.
    EXPECT_FALSE(GetVolumeInformationA("\\:", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ((DWORD)ERROR_INVALID_PARAMETER, GetLastError());
    NativeSetVolumeLabel('A', "PKBACK# 001");
    ASSERT_TRUE(GetVolumeInformationA("A:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_STREQ("PKBACK# 001", label);
    // The label is read anew on each call, so a change between calls is seen.
    NativeSetVolumeLabel('A', "PKBACK# 002");
    ASSERT_TRUE(GetVolumeInformationA("A:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_STREQ("PKBACK# 002", label);
    // Once the media is marked absent, the volume query fails even though the drive is still
    // mapped.
    NativeSetMediaPresent('A', false);
    EXPECT_FALSE(GetVolumeInformationA("A:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
}

TEST_F(NativeFiles, CurrentDirectoryFollowsWindowsBufferRules) {
    char buffer[64];
    // The return value is the length without the terminator: "C:\work" is 7.
    EXPECT_EQ(7u, GetCurrentDirectoryA(sizeof buffer, buffer));
    EXPECT_STREQ("C:\\work", buffer);
    // 7 bytes cannot hold the terminator, so the call returns 8, the size needed including it.
    EXPECT_EQ(8u, GetCurrentDirectoryA(7, buffer));  // too small: the size needed
    EXPECT_FALSE(SetCurrentDirectoryA("C:\\none"));
    // "A:" with no path switches to the root of A.
    EXPECT_TRUE(SetCurrentDirectoryA("A:"));
    EXPECT_EQ("A:\\", NativeCurrentDirectory());
}

TEST_F(NativeFiles, DosTimesConvertAndReachTheFile) {
    FILETIME local, utc;
    // 2021-07-15 13:45:30
    WORD date = (WORD)(((2021 - 1980) << 9) | (7 << 5) | 15);
    WORD time = (WORD)((13 << 11) | (45 << 5) | 15);
    ASSERT_TRUE(DosDateTimeToFileTime(date, time, &local));
    // A bias of -120 minutes puts local time at UTC+2. Converting local 13:45:30 to UTC therefore
    // gives 11:45:30.
    NativeSetTimeZoneBias(-120);  // two hours east of UTC
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
    SYSTEMTIME st;
    ASSERT_TRUE(FileTimeToSystemTime(&utc, &st));
    EXPECT_EQ(2021, st.wYear);
    EXPECT_EQ(7, st.wMonth);
    EXPECT_EQ(15, st.wDay);
    EXPECT_EQ(11, st.wHour);
    EXPECT_EQ(45, st.wMinute);
    EXPECT_EQ(30, st.wSecond);

    HFILE f = _lcreat("C:\\timed.txt", 0);
    // The HFILE is passed where a HANDLE is expected, going through intptr_t for the cast.
    ASSERT_TRUE(SetFileTime((HANDLE)(intptr_t)f, &utc, &utc, &utc));
    _lclose(f);
    struct stat info;
    ASSERT_EQ(0, stat((root + "/c/timed.txt").c_str(), &info));
    // The host modification time must carry the UTC value that was set.
    EXPECT_EQ(1626349530, (long)info.st_mtime);  // 2021-07-15 11:45:30 UTC
    FILETIME creation;
    EXPECT_TRUE(NativeFileTimes(root + "/c/timed.txt", &creation, nullptr, nullptr));

    struct {
        WORD date, time;
    } invalid[] = {
        {(WORD)((41 << 9) | (0 << 5) | 1), 0},    // month 0
        {(WORD)((41 << 9) | (13 << 5) | 1), 0},   // month 13
        {(WORD)((41 << 9) | (1 << 5) | 0), 0},    // day 0
        {(WORD)((41 << 9) | (2 << 5) | 30), 0},   // 30 February
        {date, (WORD)(24 << 11)},                 // hour 24
        {date, (WORD)(60 << 5)},                  // minute 60
        {date, (WORD)30},                         // second 60
    };
    for (const auto& c : invalid) EXPECT_FALSE(DosDateTimeToFileTime(c.date, c.time, &local)) << c.date << " " << c.time;
}

}  // namespace
