#include "pe/icon_file.h"

#include "common/build_failure.h"

namespace {

// A .ico file: a 6-byte header (0, type 1, count) and a 16-byte entry per
// image (width, height, colours, reserved, planes, bits per pixel, size,
// file offset). The group resource repeats each entry's first 12 bytes and
// gives the icon resource's number in place of the file offset.
enum IconLayout {
    ICO_HEADER_SIZE = 6,
    ICO_ENTRY_SIZE = 16,
    GROUP_ENTRY_SIZE = 14,
    ICO_TYPE_ICON = 1,
};

}  // namespace

std::vector<Resource> IconResources(const Bytes& file, const std::string& path, uint16_t language)
{
    if (file.size() < ICO_HEADER_SIZE || GetU16(&file[0]) != 0 || GetU16(&file[2]) != ICO_TYPE_ICON)
        Fail(path + " is not an icon file");
    uint16_t count = GetU16(&file[4]);
    if (count == 0)
        Fail(path + " holds no images");
    if (file.size() < ICO_HEADER_SIZE + size_t(count) * ICO_ENTRY_SIZE)
        Fail(path + " is cut short in its list of images");

    Resource group;
    group.type = NumberKey(RES_TYPE_GROUP_ICON);
    group.name = NumberKey(1);
    group.language = language;
    group.data.assign(file.begin(), file.begin() + ICO_HEADER_SIZE);
    std::vector<Resource> found;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* entry = &file[ICO_HEADER_SIZE + i * ICO_ENTRY_SIZE];
        uint32_t size = GetU32(entry + 8), offset = GetU32(entry + 12);
        if (size == 0 || offset > file.size() || file.size() - offset < size)
            Fail(path + ": image " + std::to_string(i + 1) + " lies outside the file");
        Resource icon;
        icon.type = NumberKey(RES_TYPE_ICON);
        icon.name = NumberKey(static_cast<uint16_t>(i + 1));
        icon.language = language;
        icon.data.assign(file.begin() + offset, file.begin() + offset + size);
        found.push_back(icon);
        group.data.insert(group.data.end(), entry, entry + 12);
        AppendU16(group.data, i + 1u);
    }
    found.push_back(group);
    return found;
}
