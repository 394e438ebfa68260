/*
 * Turns a stub and a ZIP archive into a self-extracting image. LoadStub reads, checks and brands
 * the stub. The archive is laid out to begin right after the header text, inside a new section
 * appended to the stub. ChooseValues then fills the config block, and Seal writes that block with
 * its CRC and finishes with the PE checksum. BuildSelfExtractor takes one of three paths: an
 * unchecked image for damaged test archives, a spanned set of disk folders, or a single image.
 * BuildImageHead does the same for an archive the caller streams itself, and every result comes
 * back as bytes in memory.
 */
#include "image/self_extractor.h"

#include <cstdio>

#include "archive/archive_layout.h"
#include "common/build_failure.h"
#include "common/file_io.h"
#include "image/config_block.h"
#include "launch/sfx_config.h"
#include "pe/branding.h"
#include "pe/pe_image.h"
#include "sources/zip_archive.h"

namespace {

const char SECTION_NAME[8] = {'_', 'm', 'o', 'r', 'v', 'e', 'k', '_'};

// The branded stub in memory with its parsed layout; blockAt is the config block's file offset,
// found again after branding.
struct Stub {
    Bytes image;
    PeLayout pe;
    uint32_t blockAt;
    uint32_t sectionAt;  // file offset where the new section's data starts
};

// Fails on a stub that cannot take the new section, rewording the failure to name the file given.
Stub LoadStub(const BuildOptions& o)
{
    Stub stub;
    stub.image = ReadWholeFile(o.stubPath, "stub");
    // The stub is read before the branding changes it, so that what is wrong
    // with it is said of the file named.
    try {
        ParsePeImage(stub.image);
        FindConfigBlock(stub.image);
    } catch (const BuildFailure& failure) {
        Fail("cannot build on '" + o.stubPath + "': " + failure.what() +
             "; give the product stub (sfxstub.exe) with --stub, or leave --stub out for the installed one");
    }
    ApplyBranding(stub.image, o.branding);
    // Parsed again because ReplaceImageResources may have moved or resized the resource data, so
    // the first layout no longer holds.
    stub.pe = ParsePeImage(stub.image);
    stub.blockAt = FindConfigBlock(stub.image);
    // The image is not changed between here and AppendSection, so this equals the raw pointer
    // AppendSection picks, and archiveStart derived from it is the archive's true file offset.
    stub.sectionAt = AlignUp(static_cast<uint32_t>(stub.image.size()), stub.pe.fileAlignment);
    return stub;
}

// Each option, when given, overrides the value derived from the layout. noEndRecordProbe wins over
// an explicit endRecordOffset and stores 0.
ConfigValues ChooseValues(const BuildOptions& o, const Stub& stub, uint64_t totalSize,
                          uint32_t archiveStart, uint32_t headerTextOffset, uint32_t endRecordOffset)
{
    ConfigValues v;
    v.archiveStart = archiveStart;
    v.headerTextOffset = headerTextOffset;
    v.endRecordOffset = o.noEndRecordProbe ? 0 : o.endRecordOffset.value_or(endRecordOffset);
    v.totalSize = o.totalSize ? *o.totalSize : totalSize;
    v.flags = o.flags;
    v.completeMark = o.incomplete ? 0 : 1;
    v.entryPoint = o.entryPoint.value_or(stub.pe.entryPoint);
    return v;
}

// The PE checksum lies inside the CRC span unless the span starts after the
// PE headers; the two cannot both cover each other, so the checksum is then
// cleared (Windows checks it only for drivers and system DLLs).
void Seal(Bytes& image, const Stub& stub, const BuildOptions& o, const ConfigValues& v)
{
    WriteConfigValues(image, stub.blockAt, v);
    uint32_t checksumAt = stub.pe.optionalOffset + PE_OPT_CHECKSUM;
    uint32_t crcStart = HeaderCrcStart(image, v.flags);
    bool checksumInSpan = !o.noCrc && checksumAt >= crcStart && checksumAt < v.archiveStart;
    if (checksumInSpan)
        PutU32(&image[checksumAt], 0);
    uint32_t crc = ComputeHeaderCrc(image, stub.blockAt, v.archiveStart, v.flags);
    if (o.noCrc)
        crc = 0;
    else if (o.badCrc)
        crc = crc + 1 != 0 ? crc + 1 : 2;
    WriteHeaderCrc(image, stub.blockAt, crc);
    if (!checksumInSpan)
        PutU32(&image[checksumAt], PeChecksum(image, checksumAt));
}

Bytes Concatenate(const Bytes& a, const Bytes& b)
{
    Bytes joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    return joined;
}

std::vector<OutputFile> BuildSingleImage(const BuildOptions& o, Stub& stub, const ZipArchive& zip,
                                         const Bytes& headerText)
{
    // The archive's offsets are computed for its place in the file: the new section's start plus
    // the header text before it.
    uint32_t archiveStart = stub.sectionAt + static_cast<uint32_t>(headerText.size());
    ArchiveVolumes archive = LayOutArchive(zip, ArchivePlan{false, archiveStart, 0, 0, false});
    AppendSection(stub.image, stub.pe, SECTION_NAME, Concatenate(headerText, archive.volumes[0]));
    // A header-text offset of 0 (noHeaderText) tells the stub there is none.
    ConfigValues v = ChooseValues(o, stub, zip.totalSize, archiveStart, o.noHeaderText ? 0 : stub.sectionAt,
                                  archive.endRecordOffset);
    Seal(stub.image, stub, o, v);
    return {OutputFile{"", o.outPath, stub.image}};
}

// Test images with damaged archives: the bytes go in unchanged, and the
// values the checked path would derive are taken as the stub would meet them.
uint32_t ForwardTotalSize(const Bytes& archive)
{
    // Walks the local headers from offset 0 and stops at the first record that is not a local
    // header, normally the central directory. It sums the uncompressed sizes at +22. Each step
    // skips the header, the name and extra lengths at +26/+28, the compressed size at +18, and a
    // data descriptor when flag bit 3 is set. The sum is cut to 32 bits.
    uint64_t total = 0;
    for (uint64_t at = 0; at + ZIP_LOCAL_HEADER_SIZE <= archive.size() && GetU32(&archive[at]) == ZIP_SIG_LOCAL;) {
        const uint8_t* h = &archive[at];
        total += GetU32(h + 22);
        at += ZIP_LOCAL_HEADER_SIZE + GetU16(h + 26) + GetU16(h + 28) + uint64_t(GetU32(h + 18)) +
              ((GetU16(h + 6) & 8) ? ZIP_DESCRIPTOR_SIZE : 0);
    }
    return static_cast<uint32_t>(total);
}

// Scans backwards, so the last end-record signature in the bytes wins; UINT32_MAX means none was
// found, and the caller then stores 0.
uint32_t LastEndRecord(const Bytes& archive)
{
    for (size_t at = archive.size(); at >= 4; --at)
        if (GetU32(&archive[at - 4]) == ZIP_SIG_END)
            return static_cast<uint32_t>(at - 4);
    return UINT32_MAX;
}

std::vector<OutputFile> BuildUncheckedImage(const BuildOptions& o, Stub& stub, const Bytes& archive,
                                            const Bytes& headerText)
{
    uint32_t archiveStart = stub.sectionAt + static_cast<uint32_t>(headerText.size());
    uint32_t end = LastEndRecord(archive);
    AppendSection(stub.image, stub.pe, SECTION_NAME, Concatenate(headerText, archive));
    ConfigValues v = ChooseValues(o, stub, ForwardTotalSize(archive), archiveStart, o.noHeaderText ? 0 : stub.sectionAt,
                                  end == UINT32_MAX ? 0 : archiveStart + end);
    Seal(stub.image, stub, o, v);
    return {OutputFile{"", o.outPath, stub.image}};
}

struct SetNames {
    std::string folder;   // where the disk folders go
    std::string image;    // file name of the image, as given
    std::string stem;     // the image's name up to its last period
};

// For "out/setup.exe" this gives folder "out", image "setup.exe" and stem "setup". With no
// separator the folder is ".", and "a.b.exe" has the stem "a.b".
SetNames SplitOutputPath(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    SetNames n;
    n.folder = slash == std::string::npos ? "." : path.substr(0, slash);
    n.image = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t period = n.image.rfind('.');
    n.stem = period == std::string::npos ? n.image : n.image.substr(0, period);
    return n;
}

// Disk 2 of "out/setup.exe" goes in "out/disk2".
std::string DiskFolder(const SetNames& n, size_t disk)
{
    return n.folder + "/disk" + std::to_string(disk);
}

// A .EXE set carries the archive's first volume inside the image from
// archiveStart on; a .ZIP set keeps the image to the header text and puts the
// first volume, from its first byte, into NAME.ZIP beside it on disk 1.
std::vector<OutputFile> BuildSpannedSet(const BuildOptions& o, Stub& stub, const ZipArchive& zip,
                                        const Bytes& headerText)
{
    bool namedExe = (o.flags & SFX_VOLUMES_NAMED_EXE) != 0;
    uint32_t archiveStart = stub.sectionAt + static_cast<uint32_t>(headerText.size());
    // A .ZIP set's image ends at the padded section. A .EXE set counts only up to archiveStart,
    // because the first volume follows on the same disk.
    uint64_t imageSize = namedExe ? archiveStart
                                  : stub.sectionAt + AlignUp(static_cast<uint32_t>(headerText.size()),
                                                             stub.pe.fileAlignment);
    // Rounded down to the file alignment, so that the image, padded after the first volume, still
    // fits the disk. With span 1000 and alignment 512, usable is 512.
    uint64_t usable = namedExe ? o.spanSize / stub.pe.fileAlignment * stub.pe.fileAlignment : o.spanSize;
    if (usable < imageSize + 4)
        Fail("the span size " + std::to_string(o.spanSize) + " leaves no room on disk 1 after the " +
             std::to_string(imageSize) + "-byte image");
    // The third value is the room left on disk 1 after the image.
    ArchivePlan plan{true, namedExe ? archiveStart : 0, usable - imageSize, o.spanSize, namedExe};
    ArchiveVolumes archive = LayOutArchive(zip, plan);

    Bytes payload = namedExe ? Concatenate(headerText, archive.volumes[0]) : headerText;
    AppendSection(stub.image, stub.pe, SECTION_NAME, payload);
    ConfigValues v = ChooseValues(o, stub, zip.totalSize, archiveStart, o.noHeaderText ? 0 : stub.sectionAt,
                                  archive.endRecordOffset);
    Seal(stub.image, stub, o, v);

    SetNames names = SplitOutputPath(o.outPath);
    std::string extension = namedExe ? ".EXE" : ".ZIP";
    std::vector<OutputFile> files;
    for (size_t disk = 1; disk <= archive.volumes.size(); ++disk) {
        std::string folder = DiskFolder(names, disk);
        char label[32];
        // Only the first 12 bytes are kept: the label text, the three-digit disk number and the
        // newline.
        std::snprintf(label, sizeof label, "PKBACK# %03u\n", static_cast<unsigned>(disk));
        files.push_back(OutputFile{folder, folder + "/.windows-label", Bytes(label, label + 12)});
        if (disk == 1)
            files.push_back(OutputFile{folder, folder + "/" + names.image, stub.image});
        // In a .EXE set, volume 1 is already inside the image on disk 1, so only later disks get a
        // separate volume file.
        if (disk > 1 || !namedExe)
            files.push_back(OutputFile{folder, folder + "/" + names.stem + extension, archive.volumes[disk - 1]});
    }
    return files;
}

// Without the flag the stub meets an encrypted entry with no password and
// refuses it, so such an image could never unzip that entry.
void AskPasswordWhenNeeded(BuildOptions& o, const ZipArchive& zip)
{
    // An explicit --no-ask-password, or the flag already set, leaves the options as they are;
    // otherwise the first encrypted entry found sets the flag and is named.
    if (o.noAskPassword || (o.flags & SFX_ASK_PASSWORD))
        return;
    for (const ZipEntry& e : zip.entries)
        if (e.encrypted) {
            o.flags |= SFX_ASK_PASSWORD;
            Notice("the archive holds encrypted entries (" + e.name +
                   " is one): --ask-password set, so that the image asks for the password");
            return;
        }
}

}  // namespace

std::vector<OutputFile> BuildSelfExtractor(const BuildOptions& options)
{
    // A copy, because the run command and the password flag are written into it.
    BuildOptions o = options;
    Stub stub = LoadStub(o);
    if (o.unchecked) {
        // Damaged archives for tests: the program is named as given.
        if (o.runCommand)
            o.text.reserved = CheckedRunCommand(o.runCommand->file, o.runCommand->arguments);
        return BuildUncheckedImage(o, stub, ReadWholeFile(o.archivePath, "archive"), ComposeHeaderText(o.text));
    }
    ZipArchive zip = ReadZipArchive(ReadWholeFile(o.archivePath, "archive"));
    if (o.runCommand) {
        std::vector<ArchiveName> names;
        for (const ZipEntry& e : zip.entries)
            names.push_back({e.name, e.folder, (e.localHeader[7] & 0x08) != 0});
        o.text.reserved = StoredRunCommand(*o.runCommand, names);
    }
    // Composed only after text.reserved holds the run command, so the command lands in the header
    // text.
    Bytes headerText = ComposeHeaderText(o.text);
    AskPasswordWhenNeeded(o, zip);
    if (o.spanSize != 0)
        return BuildSpannedSet(o, stub, zip, headerText);
    return BuildSingleImage(o, stub, zip, headerText);
}

// The section is sized for headerText plus archive.size, but only the header text is stored. The
// archive bytes and the padding to imageSize are left for writeArchive's file.
ImageHead BuildImageHead(const BuildOptions& o, const std::function<StreamedArchive(uint32_t)>& writeArchive)
{
    Stub stub = LoadStub(o);
    Bytes headerText = ComposeHeaderText(o.text);
    uint32_t archiveStart = stub.sectionAt + static_cast<uint32_t>(headerText.size());
    StreamedArchive archive = writeArchive(archiveStart);
    AppendSection(stub.image, stub.pe, SECTION_NAME, headerText, archive.size);
    ConfigValues v = ChooseValues(o, stub, archive.totalSize, archiveStart, o.noHeaderText ? 0 : stub.sectionAt,
                                  archive.endRecordOffset);
    // The PE checksum written here covers only the head's bytes; its offset is returned with them.
    Seal(stub.image, stub, o, v);
    return ImageHead{stub.image, AlignUp(archiveStart + archive.size, stub.pe.fileAlignment),
                     stub.pe.optionalOffset + PE_OPT_CHECKSUM};
}
