/*
 * Reads and checks a stub's PE headers and adds one section to it. ParsePeImage runs ReadHeaders,
 * RefuseCertificate and ScanSections in that order, and fills a PeLayout. The layout gives the
 * next free virtual address and file offset, and confirms the header space holds an unused section
 * table entry. AppendSection relies on that layout to place the new section at the end of the file
 * and to update the section count, the image size and the initialized-data size. PeChecksum
 * computes the standard PE checksum over the finished bytes.
 */
#include "pe/pe_image.h"

#include <algorithm>
#include <cstring>

#include "common/build_failure.h"


static bool IsPowerOfTwo(uint32_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

static void ReadHeaders(const Bytes& image, PeLayout& pe)
{
    // The 64-byte minimum covers the DOS header, whose offset 60 holds the PE header's offset.
    if (image.size() < 64 || image[0] != 'M' || image[1] != 'Z')
        Fail("stub is not a PE image (no MZ header)");
    pe.peOffset = GetU32(&image[60]);
    // The size is at least 64 here, so size - 24 cannot wrap. The check keeps the 4-byte signature
    // and the 20-byte file header inside the file.
    if (pe.peOffset > image.size() - 24 || std::memcmp(&image[pe.peOffset], "PE\0\0", 4) != 0)
        Fail("stub is not a PE image (no PE signature at " + Hex(pe.peOffset) + ")");
    const uint8_t* fileHeader = &image[pe.peOffset + 4];
    pe.sectionCount = GetU16(fileHeader + 2);
    uint16_t optionalSize = GetU16(fileHeader + 16);
    // Offsets 8 and 12 of the file header are the symbol table's pointer and count.
    if (GetU32(fileHeader + 8) != 0 || GetU32(fileHeader + 12) != 0)
        Fail("stub carries a symbol table after its sections; strip it (-s)");
    pe.optionalOffset = pe.peOffset + 24;
    pe.sectionTableOffset = pe.optionalOffset + optionalSize;
    if (optionalSize < 96 || pe.sectionTableOffset + uint64_t(pe.sectionCount) * 40 > image.size())
        Fail("stub's PE headers are cut short");
    const uint8_t* optional = &image[pe.optionalOffset];
    uint16_t magic = GetU16(optional);
    // 0x10B is PE32 and 0x20B is PE32+; the data directories start at 96 or 112 bytes into the
    // optional header.
    if (magic != 0x10B && magic != 0x20B)
        Fail("stub's optional header has the unknown magic " + Hex(magic));
    pe.pe32Plus = magic == 0x20B;
    if (optionalSize < (pe.pe32Plus ? 112 : 96))
        Fail("stub's optional header is too short");
    pe.entryPoint = GetU32(optional + PE_OPT_ENTRY_POINT);
    pe.sectionAlignment = GetU32(optional + PE_OPT_SECTION_ALIGNMENT);
    pe.fileAlignment = GetU32(optional + PE_OPT_FILE_ALIGNMENT);
    pe.sizeOfHeaders = GetU32(optional + PE_OPT_SIZE_OF_HEADERS);
    if (!IsPowerOfTwo(pe.sectionAlignment) || !IsPowerOfTwo(pe.fileAlignment))
        Fail("stub's section or file alignment is not a power of two");
}

uint32_t DataDirectoryAt(const Bytes& image, const PeLayout& pe, uint32_t index)
{
    // The directory count sits just before the directories (at 92 or 108). An index beyond the
    // count, or an entry running into the section table, gives 0, which can never be a directory's
    // real offset.
    uint32_t directories = pe.optionalOffset + (pe.pe32Plus ? 112 : 96);
    uint32_t count = GetU32(&image[pe.optionalOffset + (pe.pe32Plus ? 108 : 92)]);
    uint32_t at = directories + 8 * index;
    return count > index && at + 8 <= pe.sectionTableOffset ? at : 0;
}

// A signed stub would lose its signature, and the certificate table would
// no longer be at the end of the file.
static void RefuseCertificate(const Bytes& image, const PeLayout& pe)
{
    uint32_t at = DataDirectoryAt(image, pe, PE_DIR_SECURITY);
    // The directory's size field at +4 is what marks the table as present.
    if (at != 0 && GetU32(&image[at + 4]) != 0)
        Fail("stub is signed (it has a certificate table); use an unsigned stub");
}

static void ScanSections(const Bytes& image, PeLayout& pe)
{
    // imageEnd becomes the first free virtual address after all sections, and rawEnd the end of
    // the last section's file data.
    pe.imageEnd = AlignUp(pe.sizeOfHeaders, pe.sectionAlignment);
    pe.rawEnd = pe.sizeOfHeaders;
    uint32_t firstRaw = UINT32_MAX;
    for (uint16_t i = 0; i < pe.sectionCount; ++i) {
        const uint8_t* s = &image[pe.sectionTableOffset + i * PE_SECTION_ENTRY_SIZE];
        if (std::memcmp(s, "_morvek_", 8) == 0)
            Fail("stub already has a _morvek_ section: it is a built image, not a stub");
        uint32_t virtualSize = GetU32(s + 8), address = GetU32(s + 12);
        uint32_t rawSize = GetU32(s + 16), rawPointer = GetU32(s + 20);
        pe.imageEnd = std::max(pe.imageEnd, AlignUp(address + std::max(virtualSize, rawSize),
                                                     pe.sectionAlignment));
        // Sections with no file data still count toward imageEnd but are left out of rawEnd and
        // firstRaw.
        if (rawSize == 0)
            continue;
        if (uint64_t(rawPointer) + rawSize > image.size())
            Fail("stub is cut short: section " + std::to_string(i + 1) + " ends beyond the file");
        pe.rawEnd = std::max(pe.rawEnd, rawPointer + rawSize);
        firstRaw = std::min(firstRaw, rawPointer);
    }
    uint32_t tableEnd = pe.sectionTableOffset + pe.sectionCount * PE_SECTION_ENTRY_SIZE;
    // The new entry must fit both before the end of the headers and before the first section's
    // data. With headers ending at 0x400 and the table at 0x1F0, the entry ends at 0x218 and fits.
    uint32_t room = std::min(pe.sizeOfHeaders, firstRaw);
    if (tableEnd + PE_SECTION_ENTRY_SIZE > room)
        Fail("no room in the stub's headers for another section table entry (headers end at " +
             Hex(room) + ", table at " + Hex(tableEnd) + ")");
    for (uint32_t i = tableEnd; i < tableEnd + PE_SECTION_ENTRY_SIZE; ++i)
        if (image[i] != 0)
            Fail("the header space after the stub's section table is in use");
    // Only the padding up to the file alignment may follow the last section, so the appended
    // section starts right after the stub's data.
    if (image.size() > AlignUp(pe.rawEnd, pe.fileAlignment))
        Fail("stub has data after its last section (an overlay or symbols); strip it");
}

// Only the header checks; no certificate or section checks are run.
PeLayout ReadPeHeaders(const Bytes& image)
{
    PeLayout pe = {};
    ReadHeaders(image, pe);
    return pe;
}

PeLayout ParsePeImage(const Bytes& image)
{
    PeLayout pe = ReadPeHeaders(image);
    RefuseCertificate(image, pe);
    ScanSections(image, pe);
    return pe;
}

std::vector<PeSection> ReadSections(const Bytes& image, const PeLayout& pe)
{
    std::vector<PeSection> sections;
    for (uint16_t i = 0; i < pe.sectionCount; ++i) {
        uint32_t at = pe.sectionTableOffset + i * PE_SECTION_ENTRY_SIZE;
        const uint8_t* s = &image[at];
        sections.push_back(PeSection{at, GetU32(s + 8), GetU32(s + 12), GetU32(s + 16), GetU32(s + 20)});
    }
    return sections;
}

void WriteSection(Bytes& image, const PeSection& section)
{
    uint8_t* s = &image[section.headerAt];
    PutU32(s + 8, section.virtualSize);
    PutU32(s + 12, section.address);
    PutU32(s + 16, section.rawSize);
    PutU32(s + 20, section.rawPointer);
}

// pe must describe the image as it is now. The layout is not updated here, so a second call with
// the same layout would overwrite the same table entry.
uint32_t AppendSection(Bytes& image, const PeLayout& pe, const char* name, const Bytes& payload,
                       uint32_t following)
{
    uint32_t rawPointer = AlignUp(static_cast<uint32_t>(image.size()), pe.fileAlignment);
    uint64_t size = payload.size() + uint64_t(following);
    // Rounded up to the file alignment: a 1000-byte payload with alignment 512 takes 1024 raw
    // bytes.
    uint64_t rawSize = (size + pe.fileAlignment - 1) / pe.fileAlignment * pe.fileAlignment;
    if (rawPointer + rawSize > 0xFFFFFFFFull || pe.imageEnd + rawSize > 0xFFFFFFFFull)
        Fail("the image would be larger than 4 GiB");
    image.resize(rawPointer, 0);
    image.insert(image.end(), payload.begin(), payload.end());
    // With following bytes, the padding and those bytes are left for the caller to write after the
    // payload.
    if (following == 0)
        image.resize(rawPointer + rawSize, 0);

    uint8_t* entry = &image[pe.sectionTableOffset + pe.sectionCount * PE_SECTION_ENTRY_SIZE];
    std::memcpy(entry, name, 8);
    // The virtual size is the unpadded size, and the section sits at the first free virtual
    // address.
    PutU32(entry + 8, static_cast<uint32_t>(size));
    PutU32(entry + 12, pe.imageEnd);
    PutU32(entry + 16, static_cast<uint32_t>(rawSize));
    PutU32(entry + 20, rawPointer);
    PutU32(entry + 36, SCN_INITIALIZED_DATA_READ);

    PutU16(&image[pe.peOffset + 6], pe.sectionCount + 1);
    uint8_t* optional = &image[pe.optionalOffset];
    // SizeOfImage is derived from the virtual size, rounded up to the section alignment.
    PutU32(optional + PE_OPT_SIZE_OF_IMAGE,
           AlignUp(pe.imageEnd + static_cast<uint32_t>(size), pe.sectionAlignment));
    PutU32(optional + PE_OPT_SIZE_OF_INITIALIZED_DATA,
           GetU32(optional + PE_OPT_SIZE_OF_INITIALIZED_DATA) + static_cast<uint32_t>(rawSize));
    return rawPointer;
}

uint32_t PeChecksum(const Bytes& image, uint32_t checksumOffset)
{
    uint64_t sum = 0;
    // Little-endian 16-bit words are added with the carry folded back each step, skipping the two
    // words of the checksum field. An odd last byte is taken as a word with a zero high byte, and
    // the file length is added at the end.
    for (size_t i = 0; i < image.size(); i += 2) {
        if (i == checksumOffset || i == checksumOffset + 2)
            continue;
        uint32_t word = image[i] | (i + 1 < image.size() ? image[i + 1] << 8 : 0);
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum + image.size());
}
