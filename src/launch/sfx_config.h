// The build-time configuration written into the image by the builder:
// the 60-byte block in initialised data, its decoded form and the flag bits.
#pragma once
#include <stdint.h>

enum SfxFlags : uint32_t {
    SFX_OVERWRITE_DEFAULT = 0x2,
    SFX_CUSTOM_TITLE = 0x10,
    SFX_ASK_PASSWORD = 0x100,
    SFX_AUTO_UNZIP = 0x200,
    SFX_CRC_AFTER_PE_HEADER = 0x800,
    SFX_SPANNED = 0x1000,
    SFX_VOLUMES_NAMED_EXE = 0x8000,
    SFX_SETUP_CAPTION = 0x40000,
    SFX_STARTUP_ASK = 0x80000,
    SFX_STARTUP_OKCANCEL = 0x100000,
    // Unzip into a new folder under the user's temporary folder, without
    // asking, and remove it when the program that runs from it has ended.
    SFX_TEMP_FOLDER = 0x400000,
    // An installer image (it runs a program after the unzip): the author's
    // title, in UTF-8, is its windows' caption, and it ends with the codes
    // that deployment tools read.
    SFX_INSTALLER = 0x800000,
};

// Layout of the raw block (little-endian, offsets from its start).
enum SfxConfigLayout {
    SFX_BLOCK_SIZE = 60,
    SFX_OFS_MARKER = 0,
    SFX_MARKER_SIZE = 8,
    SFX_OFS_HEADER_CRC = 8,
    SFX_OFS_ARCHIVE_START = 12,
    SFX_OFS_HEADER_TEXT = 16,
    SFX_OFS_END_RECORD = 20,
    SFX_OFS_TOTAL_SIZE = 24,
    SFX_OFS_FLAGS = 28,
    SFX_OFS_TOTAL_SIZE_HIGH = 32,   // the high half of totalSize, in what was reserved
    SFX_OFS_COMPLETE_MARK = 42,
    SFX_OFS_ENTRY_POINT = 54,
};

// The decoded fields; read-only after LoadSfxConfig.
struct SfxConfig {
    uint8_t marker[8];
    uint32_t headerCrc;
    uint32_t archiveStart;
    uint32_t headerTextOffset;
    uint32_t endRecordOffset;
    uint64_t totalSize;           // the files may unpack to 4 GiB or more
    uint32_t flags;
    uint16_t completeMark;
    uint32_t entryPoint;
};

// The block itself, in the image's initialised data. The builder finds it by
// its marker and fills it in; the stub only reads it.
extern unsigned char sfxConfigBlock[SFX_BLOCK_SIZE];
extern SfxConfig sfxConfig;

// Decodes sfxConfigBlock into sfxConfig (byte by byte, little-endian).
void LoadSfxConfig();
