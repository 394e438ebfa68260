// The three ZIP records that the forward walk meets, their sizes, and the
// decoders that turn their raw little-endian bytes into fields.
#pragma once
#include <stdint.h>
#include "engine/unzip_state.h"

// Sizes count the bytes after the four-byte signature.
enum ZipRecordSizes {
    SIGNATURE_SIZE = 4,
    LOCAL_HEADER_SIZE = 26,
    CENTRAL_HEADER_SIZE = 42,
    END_RECORD_SIZE = 18,
    DATA_DESCRIPTOR_SIZE = 16,     // signature, CRC-32 and the two sizes
    ZIP64_DESCRIPTOR_SIZE = 24,    // the same with sizes of 8 bytes
    ENCRYPTION_HEADER_SIZE = 12,
};

enum LocalEntryFlags {
    ENTRY_FLAG_ENCRYPTED = 0x1,
    ENTRY_FLAG_LZMA_MARKER = 0x2,   // method 14: the stream ends with an end marker
    ENTRY_FLAG_DESCRIPTOR = 0x8,
    ENTRY_FLAG_UTF8_NAME = 0x800,   // the name (and comment) are UTF-8
};

// A header size of 0xFFFFFFFF stands for a value in the ZIP64 field.
enum Zip64Fields : uint32_t { ZIP64_EXTRA_ID = 0x0001, ZIP64_MARK = 0xFFFFFFFF };

enum CompressionMethod { METHOD_STORED = 0, METHOD_DEFLATED = 8, METHOD_LZMA = 14, METHOD_AES = 99 };

struct CentralEntryHeader {
    uint16_t versionMadeBy;
    uint16_t versionNeeded;
    uint16_t flags;
    uint16_t method;
    uint16_t modTime;
    uint16_t modDate;
    uint32_t crc32;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
    uint16_t nameLength;
    uint16_t extraLength;
    uint16_t commentLength;
    uint16_t diskNumberStart;
    uint16_t internalAttributes;
    uint32_t externalAttributes;
    uint32_t localHeaderOffset;
};

struct EndOfCentralDirectory {
    uint16_t diskNumber;
    uint16_t directoryDisk;
    uint16_t entriesOnDisk;
    uint16_t entriesTotal;
    uint32_t directorySize;
    uint32_t directoryOffset;
    uint16_t commentLength;
};

void DecodeLocalHeader(const unsigned char* raw, LocalEntryHeader* header);
// Takes the sizes the header marks 0xFFFFFFFF from the ZIP64 field (0x0001)
// of its extra field; false when a marked size has no value there, or a
// compressed size no image can hold.
bool DecodeZip64Sizes(const unsigned char* extra, uint32_t length, LocalEntryHeader* header);
void DecodeCentralHeader(const unsigned char* raw, CentralEntryHeader* header);
void DecodeEndRecord(const unsigned char* raw, EndOfCentralDirectory* record);

bool SameSignature(const unsigned char* bytes, const unsigned char* signature);

// Reading the archive file forward (archive_reads.cpp).
// Reads up to `count` bytes; the count read, or -1 when the read failed.
int32_t ReadArchive(void* buffer, uint32_t count);
// Reads a whole record; when it comes back short in a spanned set the next
// disk is requested and the record is read again from its start.
void ReadRecordAcrossVolumes(unsigned char* buffer, uint32_t count, int spannedCode, int singleCode);
// Moves the archive file forward by `count` bytes; the result is not examined.
void SkipArchiveBytes(uint32_t count);
