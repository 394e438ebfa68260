// The five NUL-terminated strings that lie in front of the archive, checked
// against the buffers the stub copies them into.
#pragma once
#include <string>
#include "common/byte_order.h"

struct HeaderStrings {
    std::string folder;          // default destination folder
    std::string reserved;        // read past by the stub
    std::string startupMessage;  // empty: none
    std::string customTitle;     // used only with SFX_CUSTOM_TITLE
    std::string creationInfo;    // shown by -info
};

Bytes ComposeHeaderText(const HeaderStrings& strings);
