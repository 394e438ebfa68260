#include "image/image_description.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "archive/crc32.h"
#include "common/build_failure.h"
#include "common/file_io.h"
#include "image/config_block.h"
#include "launch/sfx_config.h"
#include "pe/pe_image.h"
#include "pe/pe_resources.h"
#include "pe/version_resource.h"
#include "sources/zip_archive.h"
#include "sources/zip_directory.h"

namespace {

const char SECTION_NAME[] = "_morvek_";
// The stub reads the PE signature, file header and a PE32 optional header.
const uint32_t PE_HEADERS_SIZE = 248;
const uint32_t PE_OFS_ENTRY_POINT = 40;

struct FlagName {
    uint32_t bit;
    const char* name;
};

const FlagName FLAG_NAMES[] = {
    {SFX_OVERWRITE_DEFAULT, "overwrite"},          {SFX_CUSTOM_TITLE, "custom-title"},
    {SFX_ASK_PASSWORD, "ask-password"},            {SFX_AUTO_UNZIP, "auto"},
    {SFX_CRC_AFTER_PE_HEADER, "crc-after-pe-header"}, {SFX_SPANNED, "spanned"},
    {SFX_VOLUMES_NAMED_EXE, "volumes-exe"},        {SFX_SETUP_CAPTION, "setup-caption"},
    {SFX_STARTUP_ASK, "startup-ask"},              {SFX_STARTUP_OKCANCEL, "startup-okcancel"},
    {SFX_TEMP_FOLDER, "temp"},                     {SFX_INSTALLER, "installer"},
};

struct Report {
    int failures = 0;
    void Check(const char* what, bool passed, const std::string& detail)
    {
        std::printf("%-20s %s%s\n", what, passed ? "ok" : "FAILED", detail.empty() ? "" : (", " + detail).c_str());
        failures += !passed;
    }
};

std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out + "\"";
}

uint32_t ConfigU32(const Bytes& image, uint32_t blockAt, uint32_t field)
{
    return GetU32(&image[blockAt + field]);
}

void DescribeStub(const Bytes& image, const PeLayout& pe, uint32_t& sectionAt)
{
    uint16_t machine = GetU16(&image[pe.peOffset + 4]);
    const char* kind = machine == 0x14C ? "i686" : machine == 0x8664 ? "x86_64" : "unknown machine";
    sectionAt = 0;
    for (const PeSection& s : ReadSections(image, pe))
        if (std::memcmp(&image[s.headerAt], SECTION_NAME, 8) == 0)
            sectionAt = s.rawPointer;
    std::printf("stub:                %s (%s), %u bytes%s\n", pe.pe32Plus ? "PE32+" : "PE32", kind, sectionAt,
                sectionAt ? "" : " (no _morvek_ section: not a built image)");
}

void DescribeResources(const Bytes& image)
{
    std::vector<Resource> resources;
    try {
        resources = ReadImageResources(image);
    } catch (const BuildFailure& failure) {
        std::printf("resources:           unreadable: %s\n", failure.what());
        return;
    }
    size_t icons = 0, groups = 0;
    bool manifest = false;
    for (const Resource& r : resources) {
        if (!r.type.isNumber)
            continue;
        icons += r.type.number == RES_TYPE_ICON;
        groups += r.type.number == RES_TYPE_GROUP_ICON;
        manifest = manifest || r.type.number == RES_TYPE_MANIFEST;
    }
    std::printf("resources:           %zu icon image(s) in %zu group(s), %s\n", icons, groups,
                manifest ? "application manifest" : "no application manifest");
    for (const Resource& r : resources)
        if (r.type.isNumber && r.type.number == RES_TYPE_VERSION)
            for (const auto& [key, value] : ReadVersionStrings(r.data))
                std::printf("  %-18s %s\n", key.c_str(), Quoted(value).c_str());
}

// Returns the second string, the program an installer image runs.
std::string DescribeHeaderText(const Bytes& image, uint32_t textAt, uint32_t archiveStart, std::string* title)
{
    static const char* const NAMES[] = {"folder", "run", "startup message", "custom title", "information"};
    if (textAt == 0) {
        std::printf("header text:         none\n");
        return "";
    }
    uint32_t end = static_cast<uint32_t>(std::min<size_t>(archiveStart, image.size()));
    if (textAt >= end) {
        std::printf("header text:         at 0x%X, beyond the archive's start or the file's end\n", textAt);
        return "";
    }
    std::string run;
    std::printf("header text:         at 0x%X, %u bytes\n", textAt, archiveStart - textAt);
    uint32_t at = textAt;
    for (const char* name : NAMES) {
        std::string s;
        while (at < end && image[at] != 0)
            s += static_cast<char>(image[at++]);
        ++at;
        std::printf("  %-18s %s\n", name, Quoted(s).c_str());
        if (name == NAMES[1])
            run = s;
        if (name == NAMES[3])
            *title = s;
    }
    return run;
}

void DescribeInstallerMode(const std::string& run, const std::string& title, uint32_t flags)
{
    if (run.empty()) {
        std::printf("installer:           no program to run; unzips only\n");
        return;
    }
    std::printf("installer:           runs %s after a complete unzip, waits, and ends with its exit code\n",
                run.c_str());
    std::printf("  %-18s %s\n", "folder:",
                flags & SFX_TEMP_FOLDER ? "a new folder under the user's temporary folder, removed afterwards"
                                        : "the one unzipped to, kept");
    if (flags & SFX_INSTALLER)
        std::printf("  %-18s %s\n", "title:", Quoted(title).c_str());
}

// The certificate table lies past the archive; its directory entry holds a
// file offset, not an address.
void DescribeSignature(const Bytes& image, const PeLayout& pe, uint32_t archiveEnd, Report& report)
{
    uint32_t at = DataDirectoryAt(image, pe, PE_DIR_SECURITY);
    uint32_t offset = at ? GetU32(&image[at]) : 0, size = at ? GetU32(&image[at + 4]) : 0;
    if (size == 0) {
        std::printf("signature:           none\n");
        return;
    }
    bool placed = offset >= archiveEnd && uint64_t(offset) + size == image.size();
    report.Check("signature:", placed,
                 "certificate table of " + std::to_string(size) + " bytes at " + Hex(offset) +
                     (placed ? " after the archive" : " not at the end of the file after the archive"));
}

// An entry's compression method by name; AES entries name the method of
// the data they hold.
std::string MethodName(const DirectoryEntry& e)
{
    uint16_t method = e.method;
    if (method == 99) {
        std::optional<Bytes> aes = FindExtraBlock(e.extra, 0x9901);
        if (aes && aes->size() >= 7)
            method = GetU16(aes->data() + 5);
    }
    switch (method) {
    case 0:
        return "stored";
    case 8:
        return "deflated";
    case 14:
        return "lzma";
    default:
        return "method " + std::to_string(method);
    }
}

// How many entries each method holds (folders count as stored).
void DescribeMethods(const std::string& path)
{
    std::optional<ZipDirectory> zip;
    try {
        zip = ReadZipDirectory(path);
    } catch (const BuildFailure&) {
    }
    if (!zip)
        return;
    std::map<std::string, size_t> counts;
    for (const DirectoryEntry& e : zip->entries)
        ++counts[MethodName(e)];
    std::string text;
    for (const auto& [name, count] : counts)
        text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + name;
    std::printf("methods:             %s\n", text.empty() ? "no entries" : text.c_str());
}

}  // namespace

int DescribeImage(const std::string& path)
{
    Bytes image = ReadWholeFile(path, "image");
    PeLayout pe = ReadPeHeaders(image);
    std::printf("image:               %s, %zu bytes\n", path.c_str(), image.size());
    uint32_t sectionAt;
    DescribeStub(image, pe, sectionAt);
    DescribeResources(image);

    uint32_t blockAt = FindConfigBlock(image);
    uint32_t flags = ConfigU32(image, blockAt, SFX_OFS_FLAGS);
    uint32_t archiveStart = ConfigU32(image, blockAt, SFX_OFS_ARCHIVE_START);
    uint32_t endRecord = ConfigU32(image, blockAt, SFX_OFS_END_RECORD);
    uint32_t storedCrc = ConfigU32(image, blockAt, SFX_OFS_HEADER_CRC);
    std::string names;
    for (const FlagName& f : FLAG_NAMES)
        if (flags & f.bit)
            names += std::string(" ") + f.name;
    std::printf("flags:               0x%08X%s\n", flags, names.c_str());
    std::string title;
    std::string run = DescribeHeaderText(image, ConfigU32(image, blockAt, SFX_OFS_HEADER_TEXT), archiveStart, &title);
    DescribeInstallerMode(run, title, flags);
    uint64_t total = ConfigU32(image, blockAt, SFX_OFS_TOTAL_SIZE) |
                     uint64_t(ConfigU32(image, blockAt, SFX_OFS_TOTAL_SIZE_HIGH)) << 32;
    std::printf("archive:             from 0x%X, %llu bytes uncompressed in all\n", archiveStart,
                static_cast<unsigned long long>(total));

    Report report;
    report.Check("complete:", GetU16(&image[blockAt + SFX_OFS_COMPLETE_MARK]) != 0, "");
    bool spanInFile = archiveStart <= image.size() && archiveStart >= blockAt + SFX_BLOCK_SIZE;
    if (storedCrc == 0) {
        std::printf("header CRC:          none (not checked by the stub)\n");
    } else {
        uint32_t start = HeaderCrcStart(image, flags);
        bool matches = spanInFile && start <= archiveStart &&
                       ComputeHeaderCrc(image, blockAt, archiveStart, flags) == storedCrc;
        report.Check("header CRC:", matches,
                     Hex(storedCrc) + (flags & SFX_CRC_AFTER_PE_HEADER ? " from after the PE headers ("
                                                                       : " from the file's start (") +
                         Hex(start) + ") to the archive");
    }
    uint32_t entryPoint = ConfigU32(image, blockAt, SFX_OFS_ENTRY_POINT);
    uint32_t actual = pe.peOffset + PE_HEADERS_SIZE <= image.size()
                          ? GetU32(&image[pe.peOffset + PE_OFS_ENTRY_POINT]) : 0;
    report.Check("entry point:", actual == entryPoint, Hex(entryPoint) + " stored, " + Hex(actual) + " in the header");

    uint32_t archiveEnd = archiveStart;
    if (flags & SFX_SPANNED) {
        std::printf("spanned:             yes, volumes named .%s; the end record is on a later disk\n",
                    flags & SFX_VOLUMES_NAMED_EXE ? "EXE" : "ZIP");
    } else if (endRecord == 0) {
        std::printf("end record:          not probed (offset 0)\n");
    } else {
        bool found = uint64_t(endRecord) + ZIP_END_RECORD_SIZE <= image.size() &&
                     GetU32(&image[endRecord]) == ZIP_SIG_END;
        report.Check("end record:", found,
                     "at " + Hex(endRecord) +
                         (found ? ", " + std::to_string(GetU16(&image[endRecord + 10])) + " entries" : ""));
        if (found)
            archiveEnd = endRecord + ZIP_END_RECORD_SIZE + GetU16(&image[endRecord + 20]);
        if (found)
            DescribeMethods(path);
    }
    DescribeSignature(image, pe, archiveEnd, report);
    std::printf("%s\n", report.failures ? "result:              a check FAILED: the stub would refuse this image"
                                        : "result:              every check passed");
    return report.failures ? 1 : 0;
}
