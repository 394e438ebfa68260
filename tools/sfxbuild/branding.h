// The author's icon and version texts, written into the stub's resources
// before the archive is appended.
#pragma once
#include <optional>
#include <string>
#include "byte_order.h"

struct BrandingOptions {
    std::string iconPath;
    std::optional<std::string> productName, productVersion, fileVersion, company, description, copyright;
};

// Takes arg (with its value) when it is a branding option; false otherwise.
bool ParseBrandingOption(BrandingOptions& branding, const std::string& arg, const char* value);
bool IsBrandingOption(const std::string& arg);

// Replaces the stub's icons and version block as the options ask; a stub
// given no branding options keeps its own resources untouched.
void ApplyBranding(Bytes& stub, const BrandingOptions& branding, const std::string& outPath);
