// Reads an image's resources back through the Win32 calls Explorer and the
// loader use, and prints one line per finding (UTF-8):
//   icon-groups N, icon-images N, icon-32 ok|failed, manifest TEXT,
//   fixed-version FILE PRODUCT, version KEY=VALUE, translation LANG CODEPAGE
// Usage: resreader.exe IMAGE.exe
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

// Loads the image given as the single argument as a data file, without running its code. It prints
// its icon count and 32-pixel icon, then its manifest, and only after freeing the module reads the
// version block by path. The icon and manifest reports need the module handle. The version calls
// take the path instead, so they run after FreeLibrary. Utf8 converts wide text; with length -1
// the count includes the terminator, so the extra null is dropped.
static std::string Utf8(const wchar_t* text, int length = -1) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size : 0, '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], size, nullptr, nullptr);
  if (length < 0 && !out.empty()) out.pop_back();
  return out;
}

// Returns TRUE so enumeration continues; the LONG_PTR carries a pointer to the caller's int
// counter.
static BOOL CALLBACK CountGroup(HMODULE, LPCWSTR, LPWSTR, LONG_PTR count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

// Returning FALSE stops enumeration after the first icon group, so only that group's name is
// stored.
static BOOL CALLBACK FirstGroup(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
  *reinterpret_cast<LPWSTR*>(found) = name;
  return FALSE;
}

static void ReportIcons(HMODULE image) {
  int groups = 0;
  // Type 14 is RT_GROUP_ICON; 3 below is RT_ICON and 24 is RT_MANIFEST.
  EnumResourceNamesW(image, MAKEINTRESOURCEW(14), CountGroup, reinterpret_cast<LONG_PTR>(&groups));
  printf("icon-groups %d\n", groups);
  if (groups == 0) return;
  LPWSTR name = nullptr;
  EnumResourceNamesW(image, MAKEINTRESOURCEW(14), FirstGroup, reinterpret_cast<LONG_PTR>(&name));
  HRSRC group = FindResourceW(image, name, MAKEINTRESOURCEW(14));
  BYTE* directory = group ? static_cast<BYTE*>(LockResource(LoadResource(image, group))) : nullptr;
  if (!directory) return;
  // A group directory starts with a reserved word and a type word, then a little-endian image
  // count at bytes 4 and 5; bytes 03 00 print 3.
  printf("icon-images %d\n", directory[4] | directory[5] << 8);
  // The icon Windows would pick for a 32-pixel place, made into an HICON.
  int id = LookupIconIdFromDirectoryEx(directory, TRUE, 32, 32, LR_DEFAULTCOLOR);
  HRSRC icon = id ? FindResourceW(image, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3)) : nullptr;
  BYTE* bits = icon ? static_cast<BYTE*>(LockResource(LoadResource(image, icon))) : nullptr;
  // 0x00030000 is the icon format version that CreateIconFromResourceEx expects.
  HICON handle = bits ? CreateIconFromResourceEx(bits, SizeofResource(image, icon), TRUE, 0x00030000, 32, 32,
                                                 LR_DEFAULTCOLOR)
                      : nullptr;
  printf("icon-32 %s\n", handle ? "ok" : "failed");
  if (handle) DestroyIcon(handle);
}

static void ReportManifest(HMODULE image) {
  HRSRC manifest = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  if (!manifest) {
    printf("manifest none\n");
    return;
  }
  const char* text = static_cast<const char*>(LockResource(LoadResource(image, manifest)));
  // Manifest data is not null-terminated, so the resource size bounds the print.
  printf("manifest %.*s\n", static_cast<int>(SizeofResource(image, manifest)), text);
}

static void ReportVersion(const wchar_t* path) {
  DWORD ignored = 0, size = GetFileVersionInfoSizeW(path, &ignored);
  if (size == 0) {
    printf("version none\n");
    return;
  }
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(path, 0, size, block.data())) return;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // Each version DWORD packs two 16-bit parts; a dwFileVersionMS of 0x00010002 prints as "1.2".
  if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed)
    printf("fixed-version %lu.%lu.%lu.%lu %lu.%lu.%lu.%lu\n", fixed->dwFileVersionMS >> 16,
           fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF,
           fixed->dwProductVersionMS >> 16, fixed->dwProductVersionMS & 0xFFFF, fixed->dwProductVersionLS >> 16,
           fixed->dwProductVersionLS & 0xFFFF);
  WORD* translation = nullptr;
  // Fewer than four bytes means not even one language and code page pair is present.
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                      &length) || length < 4)
    return;
  printf("translation %04x %u\n", translation[0], translation[1]);
  static const wchar_t* const KEYS[] = {L"CompanyName", L"FileDescription", L"FileVersion", L"LegalCopyright",
                                        L"OriginalFilename", L"ProductName", L"ProductVersion"};
  for (const wchar_t* key : KEYS) {
    wchar_t query[128];
    // The string table key is the first pair in hex; language 0x0409 with code page 1200 gives
    // "040904b0". The translation line above prints that code page in decimal.
    swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation[0], translation[1], key);
    wchar_t* value = nullptr;
    if (VerQueryValueW(block.data(), query, reinterpret_cast<void**>(&value), &length) && value)
      printf("version %s=%s\n", Utf8(key).c_str(), Utf8(value).c_str());
  }
}

int main() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args || count != 2) {
    fprintf(stderr, "usage: resreader.exe IMAGE.exe\n");
    return 2;
  }
  // The data-file flags map the resources without resolving imports or calling the entry point.
  HMODULE image = LoadLibraryExW(args[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!image) {
    printf("load failed %lu\n", GetLastError());
    return 1;
  }
  ReportIcons(image);
  ReportManifest(image);
  FreeLibrary(image);
  ReportVersion(args[1]);
  return 0;
}
