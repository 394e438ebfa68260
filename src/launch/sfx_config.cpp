#include "launch/sfx_config.h"

#include "launch/text_util.h"

// The builder locates this block by its marker and patches it in the file, so
// it must live in initialised data, stay writable (never folded into
// constants) and survive the linker's section garbage collection.
__attribute__((used, section(".data"))) unsigned char sfxConfigBlock[SFX_BLOCK_SIZE] = {
    0x52, 0x44, 0x51, 0x01, 0x73, 0x66, 0x78, 0x02,
};

SfxConfig sfxConfig;

void LoadSfxConfig() {
    const unsigned char* block = sfxConfigBlock;
    MemCopy(sfxConfig.marker, block + SFX_OFS_MARKER, SFX_MARKER_SIZE);
    sfxConfig.headerCrc = ReadLe32(block + SFX_OFS_HEADER_CRC);
    sfxConfig.archiveStart = ReadLe32(block + SFX_OFS_ARCHIVE_START);
    sfxConfig.headerTextOffset = ReadLe32(block + SFX_OFS_HEADER_TEXT);
    sfxConfig.endRecordOffset = ReadLe32(block + SFX_OFS_END_RECORD);
    // Images of builders that knew no high half have zeros there.
    sfxConfig.totalSize = ReadLe32(block + SFX_OFS_TOTAL_SIZE) |
                          static_cast<uint64_t>(ReadLe32(block + SFX_OFS_TOTAL_SIZE_HIGH)) << 32;
    sfxConfig.flags = ReadLe32(block + SFX_OFS_FLAGS);
    sfxConfig.completeMark = ReadLe16(block + SFX_OFS_COMPLETE_MARK);
    sfxConfig.entryPoint = ReadLe32(block + SFX_OFS_ENTRY_POINT);
}
