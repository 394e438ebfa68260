/*
 * Joins the five header strings, each followed by a NUL, in the fixed order the stub reads them.
 * Each string is checked against its own capacity, and the whole text is checked against the
 * single block the stub reads it into. Example: five empty strings give 5 bytes.
 */
#include "image/header_text.h"

#include "common/build_failure.h"

// The stub reads the whole text with one read into a block of this size.
static const size_t HEADER_TEXT_LIMIT_BYTES = 1256;

// The capacity counts the string's bytes without its NUL, so a 260-byte folder fits and takes 261
// bytes in the text. An embedded NUL would end the string early for the stub and shift every
// string after it.
static void AppendString(Bytes& text, const std::string& value, const char* what, size_t capacity)
{
    if (value.find('\0') != std::string::npos)
        Fail(std::string(what) + " contains a NUL byte");
    if (value.size() > capacity)
        Fail(std::string(what) + " is " + std::to_string(value.size()) + " bytes long; at most " +
             std::to_string(capacity) + " fit");
    text.insert(text.end(), value.begin(), value.end());
    text.push_back(0);
}

Bytes ComposeHeaderText(const HeaderStrings& strings)
{
    Bytes text;
    AppendString(text, strings.folder, "the default folder", 260);
    AppendString(text, strings.reserved, "the reserved string", HEADER_TEXT_LIMIT_BYTES);
    AppendString(text, strings.startupMessage, "the startup message", 513);
    AppendString(text, strings.customTitle, "the custom title", 64);
    AppendString(text, strings.creationInfo, "the creation information", 511);
    // The total includes the five NULs, so strings that each fit their own limit can still fail
    // together.
    if (text.size() > HEADER_TEXT_LIMIT_BYTES)
        Fail("the header text is " + std::to_string(text.size()) + " bytes long; at most 1256 fit");
    return text;
}
