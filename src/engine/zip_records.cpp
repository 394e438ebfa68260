// Record fields are decoded byte by byte, so neither the host's byte order
// nor the compiler's struct layout ever matters.
#include "engine/zip_records.h"

static uint16_t Le16(const unsigned char* bytes) {
    return (uint16_t)(bytes[0] | (bytes[1] << 8));
}

static uint32_t Le32(const unsigned char* bytes) {
    return (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) |
           ((uint32_t)bytes[3] << 24);
}

void DecodeLocalHeader(const unsigned char* raw, LocalEntryHeader* header) {
    header->versionNeeded = Le16(raw + 0);
    header->flags = Le16(raw + 2);
    header->method = Le16(raw + 4);
    header->modTime = Le16(raw + 6);
    header->modDate = Le16(raw + 8);
    header->crc32 = Le32(raw + 10);
    header->compressedSize = Le32(raw + 14);
    header->uncompressedSize = Le32(raw + 18);
    header->nameLength = Le16(raw + 22);
    header->extraLength = Le16(raw + 24);
}

void DecodeCentralHeader(const unsigned char* raw, CentralEntryHeader* header) {
    header->versionMadeBy = Le16(raw + 0);
    header->versionNeeded = Le16(raw + 2);
    header->flags = Le16(raw + 4);
    header->method = Le16(raw + 6);
    header->modTime = Le16(raw + 8);
    header->modDate = Le16(raw + 10);
    header->crc32 = Le32(raw + 12);
    header->compressedSize = Le32(raw + 16);
    header->uncompressedSize = Le32(raw + 20);
    header->nameLength = Le16(raw + 24);
    header->extraLength = Le16(raw + 26);
    header->commentLength = Le16(raw + 28);
    header->diskNumberStart = Le16(raw + 30);
    header->internalAttributes = Le16(raw + 32);
    header->externalAttributes = Le32(raw + 34);
    header->localHeaderOffset = Le32(raw + 38);
}

void DecodeEndRecord(const unsigned char* raw, EndOfCentralDirectory* record) {
    record->diskNumber = Le16(raw + 0);
    record->directoryDisk = Le16(raw + 2);
    record->entriesOnDisk = Le16(raw + 4);
    record->entriesTotal = Le16(raw + 6);
    record->directorySize = Le32(raw + 8);
    record->directoryOffset = Le32(raw + 12);
    record->commentLength = Le16(raw + 16);
}

bool SameSignature(const unsigned char* bytes, const unsigned char* signature) {
    return bytes[0] == signature[0] && bytes[1] == signature[1] && bytes[2] == signature[2] &&
           bytes[3] == signature[3];
}
