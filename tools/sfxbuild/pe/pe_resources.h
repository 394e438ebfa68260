// An image's Win32 resources as data: read the resource section into a flat
// list, change entries, and write a whole new section back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "common/byte_order.h"

// A type, name or language key: a number, or a UTF-16 string.
struct ResourceKey {
    bool isNumber = true;
    uint16_t number = 0;
    std::u16string text;
};

struct Resource {
    ResourceKey type;
    ResourceKey name;
    uint16_t language = 0;
    uint32_t codePage = 0;
    Bytes data;
};

enum ResourceTypes : uint16_t {
    RES_TYPE_ICON = 3,
    RES_TYPE_GROUP_ICON = 14,
    RES_TYPE_VERSION = 16,
    RES_TYPE_MANIFEST = 24,
};

ResourceKey NumberKey(uint16_t number);

// Reads the resource tree that lies in section (loaded at sectionAddress);
// refuses (Fail) one whose offsets leave the section or that nests deeper
// than type, name and language.
std::vector<Resource> ParseResources(const Bytes& section, uint32_t sectionAddress, uint32_t directoryAddress);

// A resource section for the given resources, to be loaded at
// sectionAddress: the directories in the order Windows searches them
// (named entries first, by name, then numbered ones, ascending).
Bytes ComposeResources(const std::vector<Resource>& resources, uint32_t sectionAddress);

// The resources of a PE image (none when it has no resource directory).
std::vector<Resource> ReadImageResources(const Bytes& image);

// Writes resources into the image as its resource section, in place of the
// old one (or as a new one), and moves a base-relocation section that
// follows it; the headers (sizes, data directories) are fixed up. The PE
// checksum is left for whoever writes the image last.
void ReplaceImageResources(Bytes& image, const std::vector<Resource>& resources);

std::vector<Resource>::iterator FindResource(std::vector<Resource>& resources, uint16_t type);
