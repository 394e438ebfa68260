/*
 * Converts between a PE image's resource section and a flat list of Resource records, and swaps a
 * rebuilt section into the image. TreeReader walks the type, name and language directories
 * recursively, carrying one Resource as the current path and copying it at each data entry.
 * ComposeResources sorts the list, and TreeWriter then lays out every directory first, leaving
 * string keys and data entries as fixups that later passes fill in once their offsets are known.
 * ReplaceImageResources asks FindResourcePlace for the section slot, writes the composed bytes
 * there, moves any following sections to new addresses and file offsets, and then rewrites the
 * section headers and the affected optional-header fields.
 */
#include "pe/pe_resources.h"

#include <algorithm>
#include <cstring>

#include "common/build_failure.h"
#include "pe/pe_image.h"

namespace {

// The tree is always three levels deep: type, name, language. A directory
// is 16 bytes followed by 8-byte entries; an entry's high bit marks a
// string key (an offset to a length-prefixed UTF-16 string) or, in its
// second word, a subdirectory; a data entry holds the data's address (an
// address in the loaded image, not a section offset), size and code page.
enum ResourceLayout {
    RES_DIRECTORY_SIZE = 16,
    RES_ENTRY_SIZE = 8,
    RES_DATA_ENTRY_SIZE = 16,
    RES_HIGH_BIT = 0x80000000u,
    // ComposeResources pads before every blob so that each resource's bytes start on a multiple of
    // 8 within the section.
    RES_DATA_ALIGNMENT = 8,
};

// Walks a resource tree held in section, which loads at address; found collects one Resource per
// data entry, in the order the tree lists them.
struct TreeReader {
    const Bytes& section;
    uint32_t address;
    std::vector<Resource> found;

    // Returns a pointer to length bytes at offset and fails unless all of them lie within section;
    // the check subtracts rather than adds, so offset + length cannot overflow.
    const uint8_t* At(uint32_t offset, uint32_t length) const
    {
        if (offset > section.size() || section.size() - offset < length)
            Fail("the stub's resource tree points outside its section (offset " + Hex(offset) + ")");
        return &section[offset];
    }

    // A clear high bit means a numeric key in the low 16 bits. Otherwise the low 31 bits give the
    // section offset of a 16-bit length followed by that many UTF-16 units, and each read is
    // bounds-checked through At.
    ResourceKey Key(uint32_t word) const
    {
        if (!(word & RES_HIGH_BIT))
            return NumberKey(static_cast<uint16_t>(word));
        uint32_t offset = word & ~RES_HIGH_BIT;
        uint16_t length = GetU16(At(offset, 2));
        const uint8_t* chars = At(offset + 2, 2u * length);
        ResourceKey key;
        key.isNumber = false;
        for (uint16_t i = 0; i < length; ++i)
            key.text.push_back(static_cast<char16_t>(GetU16(chars + 2 * i)));
        return key;
    }

    void Directory(uint32_t offset, int level, Resource& path)
    {
        const uint8_t* d = At(offset, RES_DIRECTORY_SIZE);
        // The header counts named entries at byte 12 and numbered ones at byte 14; both kinds
        // share one entry array, so the two counts are summed.
        uint32_t count = uint32_t(GetU16(d + 12)) + GetU16(d + 14);
        const uint8_t* entries = At(offset + RES_DIRECTORY_SIZE, count * RES_ENTRY_SIZE);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t keyWord = GetU32(entries + i * RES_ENTRY_SIZE);
            uint32_t target = GetU32(entries + i * RES_ENTRY_SIZE + 4);
            bool subdirectory = (target & RES_HIGH_BIT) != 0;
            // Levels 0 and 1 must point to subdirectories and level 2 to data entries, so
            // recursion never goes deeper than three calls, whatever offsets the tree holds.
            if (subdirectory != (level < 2))
                Fail("the stub's resource tree is not three levels deep");
            // path is overwritten in place at each level, so entries visited later reuse the type
            // and name set by their ancestors; the language is the key word's low 16 bits.
            if (level == 0)
                path.type = Key(keyWord);
            else if (level == 1)
                path.name = Key(keyWord);
            else
                path.language = static_cast<uint16_t>(keyWord);
            if (subdirectory)
                Directory(target & ~RES_HIGH_BIT, level + 1, path);
            else
                Data(target, path);
        }
    }

    void Data(uint32_t offset, const Resource& path)
    {
        const uint8_t* e = At(offset, RES_DATA_ENTRY_SIZE);
        uint32_t dataAddress = GetU32(e), size = GetU32(e + 4);
        if (dataAddress < address)
            Fail("a resource's data lies before the resource section");
        // The data address is an image address, and subtracting the section's load address gives
        // its offset: data at 0x5040 in a section loaded at 0x5000 is read from offset 0x40.
        const uint8_t* data = At(dataAddress - address, size);
        // Each data entry yields a copy of the current path with its own code page and bytes.
        Resource r = path;
        r.codePage = GetU32(e + 8);
        r.data.assign(data, data + size);
        found.push_back(r);
    }
};

// Only ASCII a to z are folded to upper case; every other character compares by its code unit.
std::u16string Upper(const std::u16string& text)
{
    std::u16string upper = text;
    for (char16_t& c : upper)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    return upper;
}

// Windows looks names up by binary search: strings (compared without
// regard to case) before numbers, numbers ascending.
bool KeyLess(const ResourceKey& a, const ResourceKey& b)
{
    if (a.isNumber != b.isNumber)
        return !a.isNumber;
    return a.isNumber ? a.number < b.number : Upper(a.text) < Upper(b.text);
}

bool KeyEqual(const ResourceKey& a, const ResourceKey& b)
{
    // Equal means neither key sorts first, so two string keys that differ only in ASCII case count
    // as the same key.
    return !KeyLess(a, b) && !KeyLess(b, a);
}

struct TreeWriter {
    Bytes out;
    std::vector<std::pair<size_t, std::u16string>> stringFixups;  // entry word to point at a string
    std::vector<std::pair<size_t, size_t>> dataFixups;            // data entry to resource index

    // Appends a zeroed directory with room for all its entries, stores the two counts and returns
    // the offset of its first entry; callers must fill named entries first, then numbered ones.
    size_t Directory(size_t named, size_t numbered)
    {
        size_t at = out.size();
        out.resize(at + RES_DIRECTORY_SIZE + (named + numbered) * RES_ENTRY_SIZE, 0);
        PutU16(&out[at + 12], static_cast<uint32_t>(named));
        PutU16(&out[at + 14], static_cast<uint32_t>(numbered));
        return at + RES_DIRECTORY_SIZE;
    }

    // Numeric keys are written at once with the high bit clear; a string key's word stays zero
    // until the strings are appended after every data entry.
    void Key(size_t entryAt, const ResourceKey& key)
    {
        if (key.isNumber)
            PutU32(&out[entryAt], key.number);
        else
            stringFixups.emplace_back(entryAt, key.text);
    }
};

// Resources sorted, split into runs that share the key at one level.
template <typename SameGroup>
std::vector<std::pair<size_t, size_t>> Runs(size_t begin, size_t end, SameGroup same)
{
    // Each pair is a half-open range [first, second). Grouping relies on sorted input, where equal
    // keys are adjacent: types 3, 3, 14 give (0, 2) and (2, 3).
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t i = begin; i < end;) {
        size_t j = i + 1;
        while (j < end && same(i, j))
            ++j;
        runs.emplace_back(i, j);
        i = j;
    }
    return runs;
}

// Counts the runs whose key is a string; because sorting puts strings first, these are exactly the
// leading runs, matching a directory's named-then-numbered entry order.
size_t CountNamed(const std::vector<Resource>& sorted, const std::vector<std::pair<size_t, size_t>>& runs,
                  ResourceKey Resource::*key)
{
    size_t named = 0;
    for (const auto& run : runs)
        named += !(sorted[run.first].*key).isNumber;
    return named;
}

}  // namespace

ResourceKey NumberKey(uint16_t number)
{
    ResourceKey key;
    key.number = number;
    return key;
}

// Returns the first resource whose type is that number, or end(); resources with string types
// never match.
std::vector<Resource>::iterator FindResource(std::vector<Resource>& resources, uint16_t type)
{
    return std::find_if(resources.begin(), resources.end(), [type](const Resource& r) {
        return r.type.isNumber && r.type.number == type;
    });
}

std::vector<Resource> ParseResources(const Bytes& section, uint32_t sectionAddress, uint32_t directoryAddress)
{
    TreeReader reader{section, sectionAddress, {}};
    if (directoryAddress < sectionAddress)
        Fail("the resource directory lies before its section");
    Resource path;
    // directoryAddress is the root directory's image address, turned into an offset within section
    // before the walk starts at level 0.
    reader.Directory(directoryAddress - sectionAddress, 0, path);
    return reader.found;
}

Bytes ComposeResources(const std::vector<Resource>& resources, uint32_t sectionAddress)
{
    std::vector<Resource> sorted = resources;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Resource& a, const Resource& b) {
        if (!KeyEqual(a.type, b.type))
            return KeyLess(a.type, b.type);
        if (!KeyEqual(a.name, b.name))
            return KeyLess(a.name, b.name);
        return a.language < b.language;
    });
    // After sorting, equal triples are neighbours, so one pass finds every duplicate; keys that
    // are equal up to ASCII case count as duplicates too.
    for (size_t i = 1; i < sorted.size(); ++i)
        if (KeyEqual(sorted[i].type, sorted[i - 1].type) && KeyEqual(sorted[i].name, sorted[i - 1].name) &&
            sorted[i].language == sorted[i - 1].language)
            Fail("two resources share type, name and language");

    TreeWriter w;
    auto types = Runs(0, sorted.size(), [&](size_t a, size_t b) { return KeyEqual(sorted[a].type, sorted[b].type); });
    // The root's named and numbered counts come from the type runs, and its entries start at
    // offset 16.
    size_t typeEntries = w.Directory(CountNamed(sorted, types, &Resource::type), types.size() -
                                     CountNamed(sorted, types, &Resource::type));
    for (size_t t = 0; t < types.size(); ++t) {
        size_t typeEntry = typeEntries + t * RES_ENTRY_SIZE;
        auto names = Runs(types[t].first, types[t].second,
                          [&](size_t a, size_t b) { return KeyEqual(sorted[a].name, sorted[b].name); });
        size_t named = CountNamed(sorted, names, &Resource::name);
        w.Key(typeEntry, sorted[types[t].first].type);
        // The subdirectory offset is the current end of out, which is exactly where the Directory
        // call on the next line places the name directory.
        PutU32(&w.out[typeEntry + 4], static_cast<uint32_t>(RES_HIGH_BIT | (w.out.size())));
        size_t nameEntries = w.Directory(named, names.size() - named);
        for (size_t n = 0; n < names.size(); ++n) {
            size_t nameEntry = nameEntries + n * RES_ENTRY_SIZE;
            w.Key(nameEntry, sorted[names[n].first].name);
            PutU32(&w.out[nameEntry + 4], static_cast<uint32_t>(RES_HIGH_BIT | w.out.size()));
            // Language directories hold only numbered entries, one per resource in the name run.
            size_t languageEntries = w.Directory(0, names[n].second - names[n].first);
            for (size_t r = names[n].first; r < names[n].second; ++r) {
                size_t entry = languageEntries + (r - names[n].first) * RES_ENTRY_SIZE;
                PutU32(&w.out[entry], sorted[r].language);
                w.dataFixups.emplace_back(entry + 4, r);
            }
        }
    }
    // First pass: each language entry gets the offset of a fresh 16-byte data entry, and entryAt
    // is rebound through the reference to that data entry so the last pass can fill in its address
    // and size. With 160 bytes of directories, the first two data entries land at 160 and 176.
    for (auto& [entryAt, index] : w.dataFixups) {
        PutU32(&w.out[entryAt], static_cast<uint32_t>(w.out.size()));
        entryAt = w.out.size();
        w.out.resize(w.out.size() + RES_DATA_ENTRY_SIZE, 0);
        PutU32(&w.out[entryAt + 8], sorted[index].codePage);
    }
    // String keys follow the data entries. Each entry word gets the high bit plus the string's
    // offset, and each string is a 16-bit count of UTF-16 units followed by the units, with no
    // terminator.
    for (const auto& [entryAt, text] : w.stringFixups) {
        PutU32(&w.out[entryAt], static_cast<uint32_t>(RES_HIGH_BIT | w.out.size()));
        AppendU16(w.out, static_cast<uint32_t>(text.size()));
        for (char16_t c : text)
            AppendU16(w.out, c);
    }
    // Last pass: each blob starts 8-aligned, and its data entry records sectionAddress plus the
    // blob's offset, then its size. A blob reaching offset 0x1C3 is padded to 0x1C8, giving the
    // address sectionAddress + 0x1C8.
    for (const auto& [entryAt, index] : w.dataFixups) {
        w.out.resize(AlignUp(static_cast<uint32_t>(w.out.size()), RES_DATA_ALIGNMENT), 0);
        PutU32(&w.out[entryAt], sectionAddress + static_cast<uint32_t>(w.out.size()));
        PutU32(&w.out[entryAt + 4], static_cast<uint32_t>(sorted[index].data.size()));
        w.out.insert(w.out.end(), sorted[index].data.begin(), sorted[index].data.end());
    }
    return w.out;
}

namespace {

// Where ReplaceImageResources puts the resource section, as FindResourcePlace decides it.
struct ResourcePlace {
    PeLayout pe;
    std::vector<PeSection> sections;
    size_t index;        // the resource section, or where a new one goes
    bool exists;
    uint32_t relocationDirectory;   // file offset of that data directory entry, 0: none
};

bool Contains(const PeSection& s, uint32_t address)
{
    // A section's span is taken as the larger of its virtual and raw sizes.
    return address >= s.address && address - s.address < std::max(s.virtualSize, s.rawSize);
}

// Only a base-relocation section may follow the resource section: its
// contents name other sections' pages, never its own place, so it can move.
ResourcePlace FindResourcePlace(const Bytes& image)
{
    ResourcePlace p;
    p.pe = ParsePeImage(image);
    p.sections = ReadSections(image, p.pe);
    // Address order lets later steps treat index as the boundary between the sections that stay
    // and the sections that move.
    for (size_t i = 1; i < p.sections.size(); ++i)
        if (p.sections[i].address <= p.sections[i - 1].address)
            Fail("the stub's section table is not in address order");
    uint32_t resourceAt = DataDirectoryAt(image, p.pe, PE_DIR_RESOURCE);
    if (resourceAt == 0)
        Fail("the stub's optional header has no resource directory entry");
    p.relocationDirectory = DataDirectoryAt(image, p.pe, PE_DIR_BASE_RELOCATION);
    uint32_t resources = GetU32(&image[resourceAt]);
    uint32_t relocations = p.relocationDirectory ? GetU32(&image[p.relocationDirectory]) : 0;
    p.exists = resources != 0;
    p.index = p.sections.size();
    // With a resource directory, index is the last section containing its address. Without one, it
    // is the last section containing the relocation directory, so the new section goes just before
    // that section; when nothing matches, index stays at the end of the table.
    for (size_t i = 0; i < p.sections.size(); ++i)
        if (p.exists ? Contains(p.sections[i], resources) : relocations && Contains(p.sections[i], relocations))
            p.index = i;
    if (p.exists && (p.index == p.sections.size() || p.sections[p.index].address != resources))
        Fail("the stub's resource directory does not start a section of its own");
    // Starting after an existing resource section, or at the slot of a new one, every remaining
    // section must contain the relocation directory's address; with no relocation directory, any
    // following section fails.
    for (size_t i = p.index + (p.exists ? 1 : 0); i < p.sections.size(); ++i)
        if (relocations == 0 || !Contains(p.sections[i], relocations))
            Fail("the stub's resource section is followed by a section that cannot move");
    return p;
}

}  // namespace

std::vector<Resource> ReadImageResources(const Bytes& image)
{
    PeLayout pe = ReadPeHeaders(image);
    uint32_t at = DataDirectoryAt(image, pe, PE_DIR_RESOURCE);
    uint32_t address = at ? GetU32(&image[at]) : 0;
    if (address == 0)
        return {};
    // The first section whose span contains the directory address is used, and only its raw bytes
    // are parsed.
    for (const PeSection& s : ReadSections(image, pe))
        if (Contains(s, address)) {
            // The sum is taken in 64 bits so rawPointer + rawSize cannot wrap around and pass the
            // check.
            if (uint64_t(s.rawPointer) + s.rawSize > image.size())
                Fail("the resource section lies beyond the end of the file");
            Bytes section(image.begin() + s.rawPointer, image.begin() + s.rawPointer + s.rawSize);
            return ParseResources(section, s.address, address);
        }
    Fail("the stub's resource directory lies in no section");
}

void ReplaceImageResources(Bytes& image, const std::vector<Resource>& resources)
{
    ResourcePlace p = FindResourcePlace(image);
    std::vector<PeSection>& sections = p.sections;
    // A new section takes its address from the section before it, so it cannot go at index 0.
    if (!p.exists && p.index == 0)
        Fail("the stub's relocations come before every other section");
    if (!p.exists) {
        // A new entry in the section table, before the sections that move.
        uint32_t at = p.pe.sectionTableOffset + static_cast<uint32_t>(p.index) * PE_SECTION_ENTRY_SIZE;
        uint32_t tableEnd = p.pe.sectionTableOffset + p.pe.sectionCount * PE_SECTION_ENTRY_SIZE;
        // Shifts the entries from the slot to the end of the table one entry later, then blanks
        // the slot and names it .rsrc with initialized, readable data characteristics.
        std::memmove(&image[at + PE_SECTION_ENTRY_SIZE], &image[at], tableEnd - at);
        std::memset(&image[at], 0, PE_SECTION_ENTRY_SIZE);
        std::memcpy(&image[at], ".rsrc", 5);
        PutU32(&image[at + 36], SCN_INITIALIZED_DATA_READ);
        // Offset 6 from the PE signature is the file header's section count.
        PutU16(&image[p.pe.peOffset + 6], p.pe.sectionCount + 1u);
        // Moved entries must update headerAt as well, so that WriteSection later writes each one
        // to its new slot.
        for (size_t i = p.index; i < sections.size(); ++i)
            sections[i].headerAt += PE_SECTION_ENTRY_SIZE;
        const PeSection& before = sections[p.index - 1];
        // The new data starts where the first moving section's data began, or at the end of the
        // file rounded up to the file alignment; the address follows the previous section,
        // aligned, and both sizes start at 0.
        uint32_t rawStart = p.index < sections.size() ? sections[p.index].rawPointer
                                                      : AlignUp(static_cast<uint32_t>(image.size()), p.pe.fileAlignment);
        sections.insert(sections.begin() + p.index,
                        PeSection{at, 0, AlignUp(before.address + before.virtualSize, p.pe.sectionAlignment), 0,
                                  rawStart});
    }
    PeSection& rsrc = sections[p.index];
    // The section's address must be settled before composing, because data entries carry image
    // addresses.
    Bytes content = ComposeResources(resources, rsrc.address);

    // The file up to the resource section, then it, then the sections that move.
    Bytes rebuilt(image.begin(), image.begin() + rsrc.rawPointer);
    // The old raw size feeds the initialized-data adjustment below; a new section contributes 0.
    uint32_t oldRawSize = rsrc.rawSize;
    rsrc.virtualSize = static_cast<uint32_t>(content.size());
    rsrc.rawSize = AlignUp(rsrc.virtualSize, p.pe.fileAlignment);
    rebuilt.insert(rebuilt.end(), content.begin(), content.end());
    // Pads the resource data to the file alignment: 0x1234 bytes with an alignment of 0x200 take
    // 0x1400.
    rebuilt.resize(rsrc.rawPointer + rsrc.rawSize, 0);
    // Each following section goes right after its predecessor, at an address aligned from the
    // predecessor's new end, with its data copied unchanged to the end of rebuilt. Only the
    // sections' raw data is copied, so file bytes past the last section's raw end are not carried
    // over.
    for (size_t i = p.index + 1; i < sections.size(); ++i) {
        PeSection& s = sections[i];
        const PeSection& previous = sections[i - 1];
        uint32_t newAddress = AlignUp(previous.address + previous.virtualSize, p.pe.sectionAlignment);
        // The relocation address is rebased while s.address still holds the old value that
        // Contains and the subtraction need: 0x7010, in a section moved from 0x7000 to 0x8000,
        // becomes 0x8010.
        if (p.relocationDirectory && Contains(s, GetU32(&rebuilt[p.relocationDirectory])))
            PutU32(&rebuilt[p.relocationDirectory], GetU32(&rebuilt[p.relocationDirectory]) - s.address + newAddress);
        rebuilt.insert(rebuilt.end(), image.begin() + s.rawPointer, image.begin() + s.rawPointer + s.rawSize);
        s.address = newAddress;
        s.rawPointer = static_cast<uint32_t>(rebuilt.size()) - s.rawSize;
    }
    // Every section header is rewritten from the updated list, including the headers that did not
    // change.
    for (const PeSection& s : sections)
        WriteSection(rebuilt, s);
    // The data directory keeps the same file offset in rebuilt, because the headers were copied
    // unchanged.
    uint32_t resourceAt = DataDirectoryAt(rebuilt, p.pe, PE_DIR_RESOURCE);
    PutU32(&rebuilt[resourceAt], rsrc.address);
    PutU32(&rebuilt[resourceAt + 4], rsrc.virtualSize);
    uint8_t* optional = &rebuilt[p.pe.optionalOffset];
    const PeSection& last = sections.back();
    // SizeOfImage becomes the last section's end rounded up to the section alignment.
    PutU32(optional + PE_OPT_SIZE_OF_IMAGE, AlignUp(last.address + last.virtualSize, p.pe.sectionAlignment));
    // Initialized data grows or shrinks by the change in the resource section's raw size.
    PutU32(optional + PE_OPT_SIZE_OF_INITIALIZED_DATA,
           GetU32(optional + PE_OPT_SIZE_OF_INITIALIZED_DATA) - oldRawSize + rsrc.rawSize);
    image.swap(rebuilt);
}
