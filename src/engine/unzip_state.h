// The one engine state of the process, shared by the extraction engine, the
// packed store and the user interface; and the byte streams over it.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "platform.h"

#include "engine/ciphers/aes_crypto.h"

enum StreamSizes {
    PATH_BUFFER_SIZE = 261,       // 260 characters and the terminator
    // Entry data is read from the archive and written out in pieces of this
    // size: every file call is a system call on Windows, and far more costly
    // under filters, antivirus hooks or Wine than the copy it saves.
    IO_UNIT = 65536,
    IO_BUFFER_SIZE = IO_UNIT + 20,
    // bytesWritten counts each write in whole pieces of this size, so the
    // meter's figures do not depend on IO_UNIT: an entry's last piece short
    // of it has never been counted.
    COUNTED_UNIT = 2048,
    WINDOW_SIZE = 32768,
    WINDOW_BUFFER_SIZE = 32776,
    MAX_NAME_LENGTH = 200,
};

// The 26 bytes after a local header signature, decoded. The uncompressed
// size is wide enough for the value a ZIP64 field of the extra field gives in
// place of a header field of 0xFFFFFFFF; a compressed size never reaches 4 GiB
// in an image or a set that stays under 4 GiB.
struct LocalEntryHeader {
    uint16_t versionNeeded;
    uint16_t flags;
    uint16_t method;
    uint16_t modTime;
    uint16_t modDate;
    uint32_t crc32;
    uint32_t compressedSize;
    uint64_t uncompressedSize;
    uint16_t nameLength;
    uint16_t extraLength;
};

struct DecryptKeys {
    uint32_t key0;
    uint32_t key1;
    uint32_t key2;
};

struct UnzipState {
    // Files and names
    char imagePath[PATH_BUFFER_SIZE];
    HFILE archiveFile;            // HFILE_ERROR when closed
    HFILE outputFile;             // 0 when none
    char destFolder[PATH_BUFFER_SIZE];
    char entryPath[PATH_BUFFER_SIZE];
    char currentFileName[PATH_BUFFER_SIZE];
    LocalEntryHeader entryHeader;
    // An entry whose name is stored in UTF-8 (flag bit 11) is made through
    // the wide file calls: its decoded name, expanded to the output path, and
    // the destination folder in the same form.
    bool entryWide;
    WCHAR entryPathW[PATH_BUFFER_SIZE];
    WCHAR destFolderW[PATH_BUFFER_SIZE];
    // The destination was made in UTF-16 (the run's temporary folder):
    // destFolderW is the folder, and every entry goes through the wide calls.
    bool destWide;
    // currentFileName as the user reads it, whatever form the name came in.
    WCHAR currentFileNameW[PATH_BUFFER_SIZE];
    // The folder last found or made for an entry, the bytes of its path in
    // that entry's form (UTF-16 when knownFolderWide; none, size 0, at the
    // start of a run): the files after it in the same folder need no search.
    // Whether the current entry's folder was taken from it, unsearched.
    unsigned char knownFolder[2 * PATH_BUFFER_SIZE];
    uint32_t knownFolderSize;
    bool knownFolderWide;
    bool folderFromMemory;
    // An AES entry is written under a temporary name beside its file (in the
    // form of entryPath or entryPathW) and renamed once its authentication
    // code has matched; while one exists, every stop removes it.
    bool temporaryMade;
    char temporaryPath[PATH_BUFFER_SIZE];
    WCHAR temporaryPathW[PATH_BUFFER_SIZE];

    // Input stream
    unsigned char* inputBuffer;   // IO_BUFFER_SIZE bytes
    const unsigned char* inputCursor;
    int32_t inputAvail;
    uint32_t compressedLeft;      // entry bytes still in the archive, not yet loaded

    // Output stage
    unsigned char* stageBuffer;   // IO_BUFFER_SIZE bytes
    unsigned char* stageCursor;
    int32_t stageCount;

    // Deflate decoder
    unsigned char* window;        // WINDOW_BUFFER_SIZE bytes
    uint16_t windowPos;
    // Bytes at the window's start that went on already: a stored block in
    // memory mode passes the window's pending bytes on before its own.
    uint16_t windowPassed;
    size_t bitBuffer;             // a machine word: 32 bits in the product, wider where the CPU is
    uint16_t bitCount;
    // Decoding tables of the block being decoded: a failure reported inside a
    // block leaves it without a return, so the next stream releases them.
    struct HuffEntry* blockTables[3];
    // The LZMA decoder of the entry being decoded (its model and window in
    // one block); a failure inside the entry leaves it to the run's trap.
    struct LzmaDecoder* lzma;

    // CRC
    uint32_t crcTable[256];
    uint32_t crc;

    // Modes and entry flags
    bool memoryMode;
    bool entryEncrypted;
    bool entryHasDescriptor;
    char* password;
    int passwordTries;  // prompts shown for this run's password, three at most
    DecryptKeys keys;
    // The AES form of the entry (its 0x9901 extra field), keys and code.
    AesEntryState aes;

    // Volumes
    bool spanned;
    bool volumesNamedExe;
    uint16_t currentDisk;

    // Progress and run state
    // 64 bits: one entry alone may unpack to 4 GiB or more.
    uint64_t bytesWritten;
    uint64_t progressMark;
    bool meterVisible;
    // When the pump last ran and the status line or the meter last changed
    // (GetTickCount); an entry's status text not shown yet.
    DWORD pumpTick;
    DWORD displayTick;
    bool statusPending;
    bool busy;
    int32_t filesUnzipped;
    bool overwriteWithoutPrompt;
    bool autoMode;
    HWND ownerWindow;
};

extern UnzipState unzipState;

// Streams (archive_stream.cpp, output_stage.cpp)
int32_t FillInput();
int NextByte(uint16_t* cell);
int FlushOutput();
void FlushWindow(uint16_t count);
// Appends count bytes to the output stage, passing every stage on as it fills.
void PassToStage(const unsigned char* data, uint32_t count);
void CheckWrite(int written);
// Runs the pump when it has not run for PUMP_INTERVAL_MS, whatever the work
// since then: reads, decoding without output, entries without data.
void PumpWhenDue();
// Moves the rest of the entry's data through the stage as it is (stored).
void CopyStoredData();
void ReadName(uint16_t length, char* buffer);

// CRC-32 of ZIP (crc32.cpp)
void BuildCrcTable();
void UpdateCrc(const unsigned char* data, uint32_t length);

// Record walker and extraction driver (record_walker.cpp)
int RunExtraction();
void WalkRecords();
void SkipCentralHeader();
void ReadEndRecord();

// Entry extraction (entry_extract.cpp and friends)
void ExtractEntry();

// Traditional decryption (decrypt.cpp)
void InitKeys(const char* text);
void UpdateKeys(unsigned char c);
unsigned char DecryptByte();
bool ReadEncryptionHeader();
bool CheckEncryptionHeader(const unsigned char* bytes);
// Deciphers `count` loaded bytes in place and moves the keys past them.
void DecryptBuffer(unsigned char* bytes, int32_t count);

// AES-encrypted entries (aes_entry.cpp): the record of the extra field, the
// gate of the salt and password verifier, each fill deciphered and
// authenticated, and the authentication code after the data.
void DecodeAesField(const unsigned char* field, uint32_t length);
bool ReadAesHeader();
void DecryptAesRun(unsigned char* bytes, int32_t count);
bool AesCodeMatches();

// Spanned volumes (volumes.cpp)
uint16_t ReadVolumeNumber(const char* drive);
void RequestVolume(uint16_t disk, bool exeForm);
