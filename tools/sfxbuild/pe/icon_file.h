// A .ico file turned into the resources that carry it in an image: one
// icon resource per image in the file and the group that lists them.
#pragma once
#include <string>
#include <vector>
#include "pe/pe_resources.h"

// Fail, naming path, when the file is not an icon file with at least one
// image (BMP or PNG) whose bytes lie inside it.
std::vector<Resource> IconResources(const Bytes& file, const std::string& path, uint16_t language);
