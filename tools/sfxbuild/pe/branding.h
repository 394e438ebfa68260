// The author's icon and version texts, written into the stub's resources
// before the archive is appended.
#pragma once
#include <optional>
#include <string>
#include "common/byte_order.h"

struct BrandingOptions {
    std::string iconPath;
    std::optional<std::string> productName, productVersion, fileVersion, company, description, copyright;
    // The version block's original file name; default: the product name with
    // ".exe", never the output's name, so that a renamed build is the same.
    std::optional<std::string> originalFilename;
};

// Replaces the stub's icons and version block as the options ask; a stub
// given no branding options keeps its own resources untouched.
void ApplyBranding(Bytes& stub, const BrandingOptions& branding);
