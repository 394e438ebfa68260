// The floor of an extraction under Windows: a minimal console program that
// only makes what an extractor of the same tree must make. It reads a pack
// of the tree (made by bench/wine_split.py from the archive, whole into
// memory before anything is made), then for each record in order makes the
// folder, or creates the file, writes its bytes in 64 KiB pieces, gives it
// its time by the open handle and closes it. No search, no attribute call.
//
// Usage: floor_files.exe PACK DESTINATION
// The pack, little-endian: per record a kind byte (0 a file, 1 a folder), the
// DOS date and time (16 bits each), the name's length (16 bits), the size
// (32 bits), the name (ASCII, '/' between folders), then the file's bytes.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <vector>

namespace {

const DWORD PIECE = 65536;

unsigned Read16(const unsigned char* p) { return p[0] | p[1] << 8; }
DWORD Read32(const unsigned char* p) { return Read16(p) | (DWORD)Read16(p + 2) << 16; }

bool ReadWhole(const char* path, std::vector<unsigned char>* bytes) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(file, &size) != 0;
    if (ok) bytes->resize((size_t)size.QuadPart);
    DWORD done = 0;
    for (size_t at = 0; ok && at < bytes->size(); at += done) {
        DWORD want = (DWORD)(bytes->size() - at < (1u << 30) ? bytes->size() - at : (1u << 30));
        ok = ReadFile(file, bytes->data() + at, want, &done, nullptr) && done != 0;
    }
    CloseHandle(file);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::vector<unsigned char> pack;
    if (!ReadWhole(argv[1], &pack)) return 3;
    std::string root = argv[2];
    CreateDirectoryA(root.c_str(), nullptr);
    for (size_t at = 0; at + 11 <= pack.size();) {
        const unsigned char* record = pack.data() + at;
        bool folder = record[0] == 1;
        WORD date = (WORD)Read16(record + 1), time = (WORD)Read16(record + 3);
        unsigned nameLength = Read16(record + 5);
        DWORD size = Read32(record + 7);
        std::string path = root + "\\" + std::string((const char*)record + 11, nameLength);
        for (char& c : path) {
            if (c == '/') c = '\\';
        }
        const unsigned char* data = record + 11 + nameLength;
        at += 11 + nameLength + size;
        if (folder) {
            if (!CreateDirectoryA(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return 4;
            continue;
        }
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 5;
        for (DWORD done = 0, written = 0; done < size; done += written) {
            DWORD piece = size - done < PIECE ? size - done : PIECE;
            if (!WriteFile(file, data + done, piece, &written, nullptr) || written != piece) return 6;
        }
        FILETIME local, universal;
        if (DosDateTimeToFileTime(date, time, &local) && LocalFileTimeToFileTime(&local, &universal))
            SetFileTime(file, &universal, &universal, &universal);
        CloseHandle(file);
    }
    return 0;
}
