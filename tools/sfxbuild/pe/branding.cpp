/*
 * Writes an icon and a version block into a stub's resources. The resources are read once, the
 * replaced types are dropped, and the new ones are appended. The whole list is then written back
 * with ReplaceImageResources. Version texts that are not given are filled in from one another and
 * from the stub's own FileVersion string. Any text over the length limit, or a file version that
 * cannot be read as numbers, fails the build.
 */
#include "pe/branding.h"

#include <algorithm>

#include "common/build_failure.h"
#include "common/file_io.h"
#include "pe/icon_file.h"
#include "pe/pe_resources.h"
#include "pe/version_resource.h"

namespace {

// Explorer shows a few hundred characters at most; the limit keeps the
// version block far below its 64 KiB ceiling.
const size_t VERSION_TEXT_LIMIT = 1024;

const char DEFAULT_NAME[] = "Morvek Self-Extractor";

bool AnyVersionField(const BrandingOptions& b)
{
    return b.productName || b.productVersion || b.fileVersion || b.company || b.description || b.copyright ||
           b.originalFilename;
}

// Taken from the product, not the output's path, so that a build renamed
// afterwards is byte for byte the same; characters a Windows file name
// cannot hold become '-'.
std::string OriginalFilename(const BrandingOptions& b, const std::string& product)
{
    if (b.originalFilename)
        return *b.originalFilename;
    // The product "A/B: Setup" gives "A-B- Setup.exe".
    std::string name = product;
    for (char& c : name)
        if (std::string("\\/:*?\"<>|").find(c) != std::string::npos)
            c = '-';
    return name + ".exe";
}

// Searches every version resource, whatever its name or language, and returns the first string
// with that key; "" when none has one.
std::string StubString(const std::vector<Resource>& resources, const char* key)
{
    for (const Resource& r : resources)
        if (r.type.isNumber && r.type.number == RES_TYPE_VERSION)
            for (const auto& [name, value] : ReadVersionStrings(r.data))
                if (name == key)
                    return value;
    return "";
}

// Fields left out fall back on each other, then on the stub's own block:
// the description and product name name each other, the two versions too.
VersionFields ChooseVersionFields(const BrandingOptions& b, const std::vector<Resource>& stub)
{
    // With only --description "Setup", the product and description are both "Setup". The file
    // version is the stub's FileVersion, or "1.0" when the stub has none, and the product version
    // copies the file version.
    std::string product = b.productName.value_or(b.description.value_or(DEFAULT_NAME));
    std::string description = b.description.value_or(product);
    std::string stubVersion = StubString(stub, "FileVersion");
    std::string fileVersion = b.fileVersion.value_or(b.productVersion.value_or(stubVersion.empty() ? "1.0" : stubVersion));
    std::string productVersion = b.productVersion.value_or(fileVersion);

    VersionFields v;
    // The failure names --file-version when it was given; otherwise it points at the product
    // version the file version was taken from.
    if (!ParseVersionNumbers(fileVersion, v.fileVersion, !b.fileVersion)) {
        if (b.fileVersion)
            Fail("--file-version '" + fileVersion + "' is not a version: give up to four numbers from 0 to 65535"
                 " with periods between, as 2.1 or 2.1.0.7");
        Fail("the product version '" + fileVersion + "' does not start with a version number, and the file version"
             " is taken from it: give --file-version N.N.N.N as well, as 2.1.0.7");
    }
    if (!ParseVersionNumbers(productVersion, v.productVersion, true))
        v.productVersion = v.fileVersion;
    if (b.company)
        v.strings.emplace_back("CompanyName", *b.company);
    v.strings.emplace_back("FileDescription", description);
    v.strings.emplace_back("FileVersion", fileVersion);
    if (b.copyright)
        v.strings.emplace_back("LegalCopyright", *b.copyright);
    v.strings.emplace_back("OriginalFilename", OriginalFilename(b, product));
    v.strings.emplace_back("ProductName", product);
    v.strings.emplace_back("ProductVersion", productVersion);
    // Every string is checked, defaulted ones included.
    for (const auto& [key, value] : v.strings)
        if (value.size() > VERSION_TEXT_LIMIT)
            Fail("the version text " + key + " is longer than " + std::to_string(VERSION_TEXT_LIMIT) + " bytes");
    return v;
}

// Only resources whose type is a number are matched; named types stay.
void DropType(std::vector<Resource>& resources, uint16_t type)
{
    resources.erase(std::remove_if(resources.begin(), resources.end(),
                                   [type](const Resource& r) { return r.type.isNumber && r.type.number == type; }),
                    resources.end());
}

}  // namespace

void ApplyBranding(Bytes& stub, const BrandingOptions& b)
{
    // Without an icon or any version field, the stub's resources are neither read nor rewritten.
    if (b.iconPath.empty() && !AnyVersionField(b))
        return;
    std::vector<Resource> resources = ReadImageResources(stub);
    if (!b.iconPath.empty()) {
        std::vector<Resource> icons = IconResources(ReadWholeFile(b.iconPath, "icon"), b.iconPath, VERSION_LANGUAGE);
        DropType(resources, RES_TYPE_ICON);
        DropType(resources, RES_TYPE_GROUP_ICON);
        resources.insert(resources.end(), icons.begin(), icons.end());
    }
    if (AnyVersionField(b)) {
        // Chosen from the list after any icon change, which leaves the stub's version resource in
        // place for StubString to read.
        VersionFields fields = ChooseVersionFields(b, resources);
        DropType(resources, RES_TYPE_VERSION);
        Resource version;
        version.type = NumberKey(RES_TYPE_VERSION);
        // The old version resources are all dropped, and exactly one is added, named 1.
        version.name = NumberKey(1);
        version.language = VERSION_LANGUAGE;
        version.data = ComposeVersionResource(fields);
        resources.push_back(version);
    }
    ReplaceImageResources(stub, resources);
}
