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
