/*
 * Reads an input ZIP archive held in memory and checks that a forward walk from the first local
 * header, through each entry's data and any data descriptor, lands exactly on the central
 * directory and then on the end record. ReadZipArchive finds the end record and reads the central
 * directory records in order. It then walks the local entries in file order, matching each to the
 * central record that names its offset and filling in the local CRC and sizes from that record.
 * Layouts the walk cannot follow, ZIP64 fields, other disks, unsupported methods or strong
 * encryption end in Fail, while tolerated rewrites are reported through Notice.
 */
#include "sources/zip_archive.h"

#include <algorithm>
#include <map>

#include "archive/lzma_encoding.h"
#include "common/build_failure.h"

namespace {

// Only the fields the walk uses, read at fixed offsets by ReadCentralRecord; offset and the three
// lengths let ReadZipArchive copy the whole record afterwards.
struct CentralView {
    uint32_t offset;  // of the record in the input
    uint16_t flags, method;
    uint32_t crc, compressedSize, uncompressedSize;
    uint16_t nameLength, extraLength, commentLength;
    uint32_t localHeaderOffset;
    std::string name;
};

// The directory must end exactly at offset, which ReadCentralDirectory checks before reading any
// record.
struct EndView {
    uint32_t offset;
    uint16_t entriesTotal;
    uint32_t directorySize, directoryOffset;
};

// Checks offset before subtracting, so offset + length is never formed and cannot wrap; with size
// 10, offset 8 and length 4, 4 > 2 gives false.
bool HasBytes(const Bytes& in, uint64_t offset, uint64_t length)
{
    return offset <= in.size() && length <= in.size() - offset;
}

// Past the end of the input it gives 0, which matches no signature, so callers see no record
// there.
uint32_t SignatureAt(const Bytes& in, uint64_t offset)
{
    return HasBytes(in, offset, 4) ? GetU32(&in[offset]) : 0;
}

// Steps from block to block by each block's declared size; a size reaching past length ends the
// loop, and the 32-bit counter cannot wrap on sums of 16-bit sizes.
bool HasZip64Extra(const uint8_t* extra, uint16_t length)
{
    for (uint32_t at = 0; at + 4 <= length;) {
        if (GetU16(extra + at) == 0x0001)
            return true;
        at += 4 + GetU16(extra + at + 2);
    }
    return false;
}

// AES entries (method 99) name their real method in the 0x9901 extra field:
// version, "AE", key strength, then the method.
uint16_t InnerMethod(const uint8_t* extra, uint16_t length, uint16_t method)
{
    if (method != 99)
        return method;
    for (uint32_t at = 0; at + 4 <= length;) {
        uint16_t size = GetU16(extra + at + 2);
        // Within the block's data, version takes 2 bytes, "AE" 2 and strength 1, so the method
        // sits at data offset 5; size >= 7 keeps those two bytes inside the block.
        if (GetU16(extra + at) == 0x9901 && size >= 7 && at + 4 + size <= length)
            return GetU16(extra + at + 4 + 5);
        at += 4 + size;
    }
    return method;
}

std::string Quoted(const std::string& name)
{
    return "'" + name + "'";
}

// The end record is the one whose comment reaches exactly the end of the file.
EndView FindEndRecord(const Bytes& in)
{
    if (in.size() < ZIP_END_RECORD_SIZE)
        Fail("archive is not a ZIP file (too short for an end record)");
    size_t last = in.size() - ZIP_END_RECORD_SIZE;
    // The comment is at most 0xFFFF bytes, so the record starts no earlier than that before last;
    // with a 100-byte file, last is 78 and first is 0.
    size_t first = last > 0xFFFF ? last - 0xFFFF : 0;
    // Counts down from last to first inclusive, so the candidate nearest the end of the file is
    // tried first.
    for (size_t at = last + 1; at-- > first;) {
        // A signature standing inside a comment is passed over unless its own comment length
        // happens to reach exactly the end of the file.
        if (GetU32(&in[at]) != ZIP_SIG_END || at + ZIP_END_RECORD_SIZE + GetU16(&in[at + 20]) != in.size())
            continue;
        const uint8_t* r = &in[at];
        // Both the number of this disk and the disk holding the directory must be 0.
        if (GetU16(r + 4) != 0 || GetU16(r + 6) != 0)
            Fail("archive is one volume of a multi-disk set; give a single-file archive");
        // All-ones counts, sizes or offsets are ZIP64 markers, and so is a ZIP64 locator in the 20
        // bytes right in front of the record.
        if (GetU16(r + 10) == 0xFFFF || GetU32(r + 12) == 0xFFFFFFFF || GetU32(r + 16) == 0xFFFFFFFF ||
            (at >= 20 && GetU32(&in[at - 20]) == ZIP_SIG_ZIP64_LOCATOR))
            Fail("archive uses ZIP64 records, which the stub cannot read");
        if (GetU16(r + 8) != GetU16(r + 10))
            Fail("archive's end record counts its entries inconsistently");
        return EndView{static_cast<uint32_t>(at), GetU16(r + 10), GetU32(r + 12), GetU32(r + 16)};
    }
    Fail("archive is not a ZIP file (no end-of-central-directory record at its end)");
}

CentralView ReadCentralRecord(const Bytes& in, uint32_t at, uint32_t directoryEnd)
{
    if (!HasBytes(in, at, ZIP_CENTRAL_HEADER_SIZE) || GetU32(&in[at]) != ZIP_SIG_CENTRAL)
        Fail("central directory record expected at " + Hex(at));
    const uint8_t* r = &in[at];
    CentralView c = {at, GetU16(r + 8), GetU16(r + 10), GetU32(r + 16), GetU32(r + 20),
                     GetU32(r + 24), GetU16(r + 28), GetU16(r + 30), GetU16(r + 32),
                     GetU32(r + 42), std::string()};
    // Summed in 64 bits so the three 16-bit lengths added to at cannot wrap.
    uint64_t end = uint64_t(at) + ZIP_CENTRAL_HEADER_SIZE + c.nameLength + c.extraLength + c.commentLength;
    // directoryEnd is the end record's offset, so this bound also keeps the name, extra and
    // comment bytes inside the input.
    if (end > directoryEnd)
        Fail("central directory record at " + Hex(at) + " runs past the directory");
    c.name.assign(reinterpret_cast<const char*>(r + ZIP_CENTRAL_HEADER_SIZE), c.nameLength);
    // The name is taken before this check so that the message can quote it.
    if (c.nameLength > ZIP_NAME_LIMIT)
        Fail("entry name longer than 200 bytes: " + Quoted(c.name));
    if (c.compressedSize == 0xFFFFFFFF || c.uncompressedSize == 0xFFFFFFFF ||
        c.localHeaderOffset == 0xFFFFFFFF ||
        HasZip64Extra(r + ZIP_CENTRAL_HEADER_SIZE + c.nameLength, c.extraLength))
        Fail("entry " + Quoted(c.name) + " uses ZIP64 sizes, which the stub cannot read");
    if (GetU16(r + 34) != 0)
        Fail("entry " + Quoted(c.name) + " lies on another disk");
    return c;
}

std::vector<CentralView> ReadCentralDirectory(const Bytes& in, const EndView& end)
{
    uint64_t directoryEnd = uint64_t(end.directoryOffset) + end.directorySize;
    // A prefix that is not counted in the offsets shows up as a mismatch; 512 bytes prepended
    // without adjusting the offsets gives a shift of 512.
    if (directoryEnd != end.offset) {
        long long shift = static_cast<long long>(end.offset) - static_cast<long long>(directoryEnd);
        Fail("archive's offsets do not match its layout (the central directory is " +
             std::to_string(shift) + " bytes away from where the end record puts it); "
             "a prefix not counted in the offsets? 'zip -A' adjusts them");
    }
    std::vector<CentralView> records;
    uint32_t at = end.directoryOffset;
    // Each record is bounded by end.offset, so at stays inside the directory and cannot wrap.
    while (at < end.offset) {
        records.push_back(ReadCentralRecord(in, at, end.offset));
        const CentralView& c = records.back();
        at += ZIP_CENTRAL_HEADER_SIZE + c.nameLength + c.extraLength + c.commentLength;
    }
    if (records.size() != end.entriesTotal)
        Fail("archive's end record counts " + std::to_string(end.entriesTotal) +
             " entries, its central directory holds " + std::to_string(records.size()));
    return records;
}

// What follows an entry's data must be where the forward walk can go on:
// the next local header or the central directory.
bool IsNextRecord(const Bytes& in, uint64_t at, const EndView& end)
{
    // Either the data ends exactly at the directory, or a local signature stands before it.
    return at == end.directoryOffset || (at < end.directoryOffset && SignatureAt(in, at) == ZIP_SIG_LOCAL);
}

bool DescriptorMatches(const Bytes& in, uint64_t at, bool signed_, bool wide, const CentralView& c,
                       const EndView& end)
{
    // An optional 4-byte signature, a 4-byte CRC, then two sizes of 4 or 8 bytes each; this gives
    // 16, 12, 24 or 20 bytes.
    uint64_t length = (signed_ ? 4 : 0) + 4 + (wide ? 16 : 8);
    if (!HasBytes(in, at, length) || at + length > end.directoryOffset)
        return false;
    if (signed_ && GetU32(&in[at]) != ZIP_SIG_DESCRIPTOR)
        return false;
    const uint8_t* d = &in[at + (signed_ ? 4 : 0)];
    // The 64-bit form must carry the directory's 32-bit sizes with zero high words.
    bool sizes = wide ? GetU32(d + 4) == c.compressedSize && GetU32(d + 8) == 0 &&
                            GetU32(d + 12) == c.uncompressedSize && GetU32(d + 16) == 0
                      : GetU32(d + 4) == c.compressedSize && GetU32(d + 8) == c.uncompressedSize;
    // Requiring the next record right after the descriptor makes a chance match of the wrong
    // length fail.
    return GetU32(d) == c.crc && sizes && IsNextRecord(in, at + length, end);
}

// The stub passes over exactly 16 bytes after the data of a bit-3 entry, so
// any other form of descriptor is rewritten to the signed 16-byte one.
uint64_t DescriptorLength(const Bytes& in, uint64_t at, const CentralView& c, const EndView& end)
{
    static const struct { bool signed_, wide; uint32_t length; } forms[] = {
        {true, false, 16}, {false, false, 12}, {true, true, 24}, {false, true, 20}};
    for (const auto& form : forms)
        if (DescriptorMatches(in, at, form.signed_, form.wide, c, end)) {
            // The length found in the input is returned, so the walk steps over the descriptor as
            // it stands.
            if (form.length != ZIP_DESCRIPTOR_SIZE)
                Notice("entry '" + c.name + "': " + std::to_string(form.length) +
                       "-byte data descriptor rewritten in the 16-byte signed form");
            return form.length;
        }
    Fail("entry '" + c.name + "': no data descriptor matching the central directory after its data");
}

bool IsFolderName(const std::string& name)
{
    // A trailing backslash also counts as a folder name.
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// Local headers whose CRC or sizes were left for the descriptor (as zeros)
// get them from the central directory, because the stub only ever reads the
// local header; that is sound once the descriptor agrees with the directory.
void SettleLocalSizes(ZipEntry& e, const CentralView& c, int& filled)
{
    uint8_t* h = e.localHeader.data();
    const uint32_t wanted[3] = {c.crc, c.compressedSize, c.uncompressedSize};
    bool changed = false;
    for (int i = 0; i < 3; ++i) {
        // The local header holds CRC, compressed size and uncompressed size at offsets 14, 18 and
        // 22.
        uint32_t stored = GetU32(h + 14 + 4 * i);
        if (stored == wanted[i])
            continue;
        // Only the two sizes are tested for the ZIP64 marker, since i is 0 for the CRC.
        if (i > 0 && stored == 0xFFFFFFFF)
            Fail("entry " + Quoted(c.name) + " uses ZIP64 sizes in its local header, which the stub cannot read");
        // Info-ZIP, streaming an encrypted entry, leaves its password check
        // value in the CRC field; with bit 3 the stub never reads it there.
        bool streamedCheck = i == 0 && (h[6] & 0x1) != 0;
        // Without bit 3 any difference is fatal; with it, only a zero, or an encrypted entry's
        // streamed CRC field, may be replaced.
        if (!e.hasDescriptor || (stored != 0 && !streamedCheck))
            Fail("entry " + Quoted(c.name) + ": local header and central directory disagree on CRC or sizes");
        PutU32(h + 14 + 4 * i, wanted[i]);
        changed = true;
    }
    // Counts entries rather than fields: changed adds at most 1 however many of the three were
    // filled.
    filled += changed;
}

ZipEntry ReadLocalEntry(const Bytes& in, uint32_t at, const CentralView& c, const EndView& end,
                        int& filled, uint64_t& next)
{
    if (!HasBytes(in, at, ZIP_LOCAL_HEADER_SIZE))
        Fail("entry " + Quoted(c.name) + ": local header cut short");
    ZipEntry e = {};
    e.localHeader.assign(in.begin() + at, in.begin() + at + ZIP_LOCAL_HEADER_SIZE);
    const uint8_t* h = e.localHeader.data();
    uint16_t flags = GetU16(h + 6), method = GetU16(h + 8);
    uint16_t nameLength = GetU16(h + 26), extraLength = GetU16(h + 28);
    // Uses the local header's own name length, which need not equal the central one.
    if (nameLength > ZIP_NAME_LIMIT)
        Fail("entry name longer than 200 bytes in the local header of " + Quoted(c.name));
    uint64_t dataOffset = uint64_t(at) + ZIP_LOCAL_HEADER_SIZE + nameLength + extraLength;
    if (dataOffset > end.directoryOffset)
        Fail("entry " + Quoted(c.name) + ": local header runs into the central directory");
    e.nameAndExtra.assign(in.begin() + at + ZIP_LOCAL_HEADER_SIZE, in.begin() + dataOffset);
    // The name comes from the local header, so it may differ from c.name.
    e.name.assign(e.nameAndExtra.begin(), e.nameAndExtra.begin() + nameLength);
    if (HasZip64Extra(e.nameAndExtra.data() + nameLength, extraLength))
        Fail("entry " + Quoted(c.name) + " has a ZIP64 extra field, which the stub cannot read");
    e.hasDescriptor = (flags & 0x8) != 0;
    e.encrypted = (flags & 0x1) != 0;
    e.folder = IsFolderName(e.name);
    // Must run after hasDescriptor is set, because it decides from that flag whether zeros may be
    // replaced.
    SettleLocalSizes(e, c, filled);
    e.crc = c.crc;
    // The size comes from the central directory and includes any encryption header.
    e.compressedSize = e.dataSize = c.compressedSize;
    e.uncompressedSize = c.uncompressedSize;
    e.dataOffset = static_cast<uint32_t>(dataOffset);
    if (dataOffset + e.dataSize > end.directoryOffset)
        Fail("entry " + Quoted(c.name) + ": data runs into the central directory");
    // An image the stub cannot unzip is never written: only --unchecked
    // appends such an archive, on purpose.
    method = InnerMethod(e.nameAndExtra.data() + nameLength, extraLength, method);
    if (method != 0 && method != 8 && method != ZIP_METHOD_LZMA)
        Fail("entry " + Quoted(c.name) + " uses compression method " + std::to_string(method) +
             "; the stub extracts only stored (0), deflated (8) and LZMA (14) entries (without --as-written the"
             " builder transcodes it)");
    // Enciphered, its LZMA header cannot be seen; in the clear it must be one
    // the stub takes.
    std::string lzmaProblem = method == ZIP_METHOD_LZMA && !e.encrypted && e.uncompressedSize != 0
                                  ? LzmaHeaderProblem(&in[dataOffset], e.dataSize)
                                  : "";
    if (!lzmaProblem.empty())
        Fail("entry " + Quoted(c.name) + ": " + lzmaProblem + " (without --as-written the builder packs it again)");
    if (flags & 0x40)
        Fail("entry " + Quoted(c.name) + " uses strong encryption, which the stub cannot decrypt");
    // A folder entry's data is passed over only when its uncompressed size is 0.
    if (e.folder && e.uncompressedSize != 0 && e.compressedSize != 0)
        Fail("folder entry " + Quoted(c.name) + " carries data the stub would not pass over");
    // next is where the following record must begin: after the data, or after the descriptor when
    // bit 3 is set.
    next = dataOffset + e.dataSize;
    if (e.hasDescriptor)
        next += DescriptorLength(in, next, c, end);
    else if (!IsNextRecord(in, next, end))
        Fail("entry " + Quoted(c.name) + ": its data is not followed by the next record");
    return e;
}

}  // namespace

ZipArchive ReadZipArchive(Bytes input)
{
    ZipArchive zip;
    // The input is moved into the result first, so every later offset and copy refers to
    // zip.input.
    zip.input = std::move(input);
    const Bytes& in = zip.input;
    EndView end = FindEndRecord(in);
    std::vector<CentralView> central = ReadCentralDirectory(in, end);

    // Keyed by local header offset; entries are erased as the walk reaches them, so any that
    // remain were skipped.
    std::map<uint32_t, size_t> centralAt;
    uint32_t walkStart = end.directoryOffset;
    for (size_t i = 0; i < central.size(); ++i) {
        if (!centralAt.emplace(central[i].localHeaderOffset, i).second)
            Fail("two central directory records name the same local header at " +
                 Hex(central[i].localHeaderOffset));
        // The walk starts at the lowest local header offset; with no entries it stays at the
        // directory offset and the loop does not run.
        walkStart = std::min(walkStart, central[i].localHeaderOffset);
    }
    if (walkStart > 0)
        Notice(std::to_string(walkStart) + " bytes in front of the first local header are left out");

    zip.entryOfCentral.assign(central.size(), 0);
    int filled = 0;
    uint64_t total = 0;
    for (uint64_t at = walkStart; at < end.directoryOffset;) {
        // The cast cannot lose bits, because at is below the 32-bit directory offset.
        auto found = centralAt.find(static_cast<uint32_t>(at));
        if (found == centralAt.end())
            Fail("a record at " + Hex(at) + " that the central directory does not list"
                 " lies between the local entries");
        const CentralView& c = central[found->second];
        uint64_t next = 0;
        zip.entries.push_back(ReadLocalEntry(in, static_cast<uint32_t>(at), c, end, filled, next));
        zip.entries.back().centralIndex = found->second;
        zip.entryOfCentral[found->second] = zip.entries.size() - 1;
        // Summed in 64 bits so it can be tested against the 32-bit limit below.
        total += c.uncompressedSize;
        centralAt.erase(found);
        at = next;
    }
    if (!centralAt.empty())
        Fail("entry '" + central[centralAt.begin()->second].name +
             "' is listed in the central directory but not reached by walking the local entries");
    if (total > 0xFFFFFFFF)
        Fail("the entries' uncompressed sizes add up to more than 4 GiB");
    zip.totalSize = static_cast<uint32_t>(total);
    if (filled > 0)
        Notice(std::to_string(filled) + " local header(s) without CRC and sizes (data descriptor"
               " archive) filled in from the central directory");

    // Records are copied in directory order; their bounds were checked by ReadCentralRecord.
    for (const CentralView& c : central)
        zip.centralRecords.emplace_back(in.begin() + c.offset,
                                        in.begin() + c.offset + ZIP_CENTRAL_HEADER_SIZE + c.nameLength +
                                            c.extraLength + c.commentLength);
    // By FindEndRecord this is exactly the 22-byte record followed by its comment.
    zip.endRecord.assign(in.begin() + end.offset, in.end());
    return zip;
}
