// Swaps a "disk" while a program waits: asks Wine's mount manager to define
// (or remove) a drive letter over a Unix folder. Wine reads drive labels only
// when a drive is defined, so rewriting .windows-label alone is not seen by a
// running server; redefining the drive is.
//   mountdrive.exe LETTER TYPE [UNIX-FOLDER]
//   TYPE: removable | fixed | remote | cdrom | ramdisk | none (removes the letter)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winioctl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Wine's own request record for this control code (not a Windows structure).
struct UnixDriveRequest {
  ULONG size;
  ULONG type;
  ULONG fsType;
  DWORD serial;
  ULONGLONG unixDevice;
  WCHAR letter;
  USHORT mountPointOffset;
  USHORT deviceOffset;
  USHORT labelOffset;
};
static_assert(sizeof(UnixDriveRequest) == 32, "Wine's mountmgr_unix_drive is 32 bytes");

constexpr DWORD MOUNTMGR_DEFINE_UNIX_DRIVE =
    CTL_CODE('m', 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);
constexpr ULONG FS_TYPE_FAT = 1;

int DriveType(const char* name) {
  const struct { const char* name; int type; } types[] = {
      {"none", DRIVE_NO_ROOT_DIR}, {"removable", DRIVE_REMOVABLE}, {"fixed", DRIVE_FIXED},
      {"remote", DRIVE_REMOTE}, {"cdrom", DRIVE_CDROM}, {"ramdisk", DRIVE_RAMDISK}};
  for (const auto& t : types)
    if (strcmp(name, t.name) == 0) return t.type;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  int type = argc >= 3 ? DriveType(argv[2]) : -1;
  bool removing = type == DRIVE_NO_ROOT_DIR;
  if (argc < 3 || type < 0 || (!removing && argc < 4)) {
    fprintf(stderr, "usage: mountdrive.exe LETTER removable|fixed|remote|cdrom|ramdisk|none [UNIX-FOLDER]\n");
    return 2;
  }
  std::string folder = removing ? "" : argv[3];
  std::vector<char> request(sizeof(UnixDriveRequest) + folder.size() + 1, 0);
  UnixDriveRequest header{};
  header.size = static_cast<ULONG>(request.size());
  header.type = static_cast<ULONG>(type);
  header.fsType = FS_TYPE_FAT;
  header.letter = static_cast<WCHAR>(argv[1][0] | 0x20);
  if (!removing) {
    header.mountPointOffset = sizeof(UnixDriveRequest);
    memcpy(request.data() + sizeof header, folder.c_str(), folder.size() + 1);
  }
  memcpy(request.data(), &header, sizeof header);

  HANDLE manager = CreateFileA("\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (manager == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "mountdrive: cannot open the mount manager (error %lu)\n", GetLastError());
    return 1;
  }
  DWORD returned = 0;
  BOOL ok = DeviceIoControl(manager, MOUNTMGR_DEFINE_UNIX_DRIVE, request.data(),
                            static_cast<DWORD>(request.size()), nullptr, 0, &returned, nullptr);
  DWORD error = GetLastError();
  CloseHandle(manager);
  if (!ok) {
    fprintf(stderr, "mountdrive: the mount manager refused %c: (error %lu)\n", argv[1][0], error);
    return 1;
  }
  return 0;
}
