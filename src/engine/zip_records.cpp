// Record fields are decoded byte by byte, so neither the host's byte order
// nor the compiler's struct layout ever matters.
#include "engine/zip_records.h"
#include "launch/text_util.h"

void DecodeLocalHeader(const unsigned char* raw, LocalEntryHeader* header) {
    header->versionNeeded = ReadLe16(raw + 0);
    header->flags = ReadLe16(raw + 2);
    header->method = ReadLe16(raw + 4);
    header->modTime = ReadLe16(raw + 6);
    header->modDate = ReadLe16(raw + 8);
    header->crc32 = ReadLe32(raw + 10);
    header->compressedSize = ReadLe32(raw + 14);
    header->uncompressedSize = ReadLe32(raw + 18);
    header->nameLength = ReadLe16(raw + 22);
    header->extraLength = ReadLe16(raw + 24);
}

// The field holds the uncompressed and then the compressed size, each only
// where the header's own field is 0xFFFFFFFF, as every common writer and
// reader has it; values for unmarked fields are not read. A record that runs
// past the extra field ends the search; no field gives no values. A
// compressed size of 4 GiB or more cannot be true: no image or set reaches it.
bool DecodeZip64Sizes(const unsigned char* extra, uint32_t length, LocalEntryHeader* header) {
    uint32_t value = 0;
    uint32_t end = 0;
    for (uint32_t at = 0; length - at >= 4;) {
        uint32_t next = at + 4 + ReadLe16(extra + at + 2);
        if (next > length) break;
        if (ReadLe16(extra + at) == ZIP64_EXTRA_ID) {
            value = at + 4;
            end = next;
            break;
        }
        at = next;
    }
    if (header->uncompressedSize == ZIP64_MARK) {
        if (end - value < 8) return false;
        header->uncompressedSize = ReadLe32(extra + value) | static_cast<uint64_t>(ReadLe32(extra + value + 4)) << 32;
        value += 8;
    }
    if (header->compressedSize == ZIP64_MARK) {
        if (end - value < 8 || ReadLe32(extra + value + 4) != 0) return false;
        header->compressedSize = ReadLe32(extra + value);
    }
    return true;
}

void DecodeCentralHeader(const unsigned char* raw, CentralEntryHeader* header) {
    header->versionMadeBy = ReadLe16(raw + 0);
    header->versionNeeded = ReadLe16(raw + 2);
    header->flags = ReadLe16(raw + 4);
    header->method = ReadLe16(raw + 6);
    header->modTime = ReadLe16(raw + 8);
    header->modDate = ReadLe16(raw + 10);
    header->crc32 = ReadLe32(raw + 12);
    header->compressedSize = ReadLe32(raw + 16);
    header->uncompressedSize = ReadLe32(raw + 20);
    header->nameLength = ReadLe16(raw + 24);
    header->extraLength = ReadLe16(raw + 26);
    header->commentLength = ReadLe16(raw + 28);
    header->diskNumberStart = ReadLe16(raw + 30);
    header->internalAttributes = ReadLe16(raw + 32);
    header->externalAttributes = ReadLe32(raw + 34);
    header->localHeaderOffset = ReadLe32(raw + 38);
}

void DecodeEndRecord(const unsigned char* raw, EndOfCentralDirectory* record) {
    record->diskNumber = ReadLe16(raw + 0);
    record->directoryDisk = ReadLe16(raw + 2);
    record->entriesOnDisk = ReadLe16(raw + 4);
    record->entriesTotal = ReadLe16(raw + 6);
    record->directorySize = ReadLe32(raw + 8);
    record->directoryOffset = ReadLe32(raw + 12);
    record->commentLength = ReadLe16(raw + 16);
}

bool SameSignature(const unsigned char* bytes, const unsigned char* signature) {
    return bytes[0] == signature[0] && bytes[1] == signature[1] && bytes[2] == signature[2] &&
           bytes[3] == signature[3];
}
