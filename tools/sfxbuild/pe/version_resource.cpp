/*
 * Builds a Windows version-information block from VersionFields and reads the string table back
 * out of an existing one. Composing assembles a Node tree with the fixed info, one string table
 * and one translation, then serializes it with Write, which backfills each node's length once its
 * children are written. Reading goes the other way through BlockReader, which gives views of a
 * node and its children as offsets into the block, without copying.
 */
#include "pe/version_resource.h"

#include <cstdio>

#include "common/build_failure.h"
#include "pe/text_encoding.h"

namespace {

// Every node of the block: length (with its children), value length (in
// characters for text, bytes for binary), type (1 text, 0 binary), the key
// as a NUL-terminated UTF-16 string, padding to a 4-byte boundary, the
// value, padding again, then the children, each starting on a 4-byte
// boundary.
struct Node {
    std::u16string key;
    Bytes value;
    uint16_t valueLength;
    bool text;
    std::vector<Node> children;
};

void Pad(Bytes& out)
{
    while (out.size() % 4)
        out.push_back(0);
}

void Write(Bytes& out, const Node& node)
{
    // Writes the length as 0 and patches it at the end, so the length covers the header, key,
    // value and children but not any padding after the last child.
    Pad(out);
    size_t start = out.size();
    AppendU16(out, 0);
    AppendU16(out, node.valueLength);
    AppendU16(out, node.text ? 1 : 0);
    for (char16_t c : node.key)
        AppendU16(out, c);
    AppendU16(out, 0);
    Pad(out);
    out.insert(out.end(), node.value.begin(), node.value.end());
    for (const Node& child : node.children)
        Write(out, child);
    // The length field is 16 bits, so any node over 65535 bytes fails.
    if (out.size() - start > 0xFFFF)
        Fail("the version block is larger than 64 KiB; shorten its texts");
    PutU16(&out[start], static_cast<uint32_t>(out.size() - start));
}

Node TextNode(const std::string& key, const std::string& value)
{
    std::u16string text = Utf8ToUtf16(value, key.c_str());
    Bytes bytes;
    for (char16_t c : text)
        AppendU16(bytes, c);
    AppendU16(bytes, 0);
    // Text value lengths count UTF-16 units including the terminator: "1.0" gives 4 units in 8
    // bytes.
    return Node{Utf8ToUtf16(key, "a version key"), bytes, static_cast<uint16_t>(text.size() + 1), true, {}};
}

Node Block(const char* key, std::vector<Node> children, bool text = true)
{
    // A grouping node with no value; its valueLength of 0 leaves only the key and the children.
    return Node{Utf8ToUtf16(key, "a version key"), {}, 0, text, std::move(children)};
}

void AppendVersion(Bytes& out, const std::array<uint16_t, 4>& v)
{
    AppendU32(out, uint32_t(v[0]) << 16 | v[1]);
    AppendU32(out, uint32_t(v[2]) << 16 | v[3]);
}

enum FixedFileInfo : uint32_t {
    VS_SIGNATURE = 0xFEEF04BD,
    VS_STRUCTURE_VERSION = 0x00010000,
    VS_FLAGS_MASK = 0x3F,
    VS_OS_WINDOWS32 = 0x4,
    VS_TYPE_APPLICATION = 0x1,
};

struct BlockReader {
    const Bytes& block;

    struct View {
        size_t start, end;
        std::u16string key;
        size_t valueAt, valueLength;
        bool text;
        size_t childrenAt;
    };

    View Read(size_t at, size_t limit) const
    {
        // Each node needs its 6-byte header to fit, and its length must keep it within limit.
        if (at + 6 > limit || limit > block.size())
            Fail("the version block is cut short");
        View v;
        v.start = at;
        v.end = at + GetU16(&block[at]);
        if (v.end > limit || v.end < at + 6)
            Fail("the version block has a wrong length");
        v.text = GetU16(&block[at + 4]) == 1;
        size_t p = at + 6;
        for (; p + 2 <= v.end && GetU16(&block[p]) != 0; p += 2)
            v.key.push_back(static_cast<char16_t>(GetU16(&block[p])));
        // Skips the key's terminator and rounds up to 4; a key that runs to the node's end without
        // a NUL is skipped the same way.
        p = (p + 2 + 3) / 4 * 4;
        uint16_t units = GetU16(&block[at + 2]);
        v.valueAt = p;
        // Text lengths are in UTF-16 units and are doubled to get bytes; a value that runs past
        // the node is clipped to the node's end.
        v.valueLength = v.text ? units * 2u : units;
        if (v.valueAt + v.valueLength > v.end)
            v.valueLength = v.valueAt < v.end ? v.end - v.valueAt : 0;
        v.childrenAt = (v.valueAt + v.valueLength + 3) / 4 * 4;
        return v;
    }

    std::vector<View> Children(const View& parent) const
    {
        std::vector<View> children;
        // Children sit back to back from childrenAt, each starting on a 4-byte boundary, until
        // fewer than 6 bytes remain in the parent.
        for (size_t at = parent.childrenAt; at + 6 <= parent.end; at = (at + 3) / 4 * 4) {
            View child = Read(at, parent.end);
            children.push_back(child);
            if (child.end == at)
                break;
            at = child.end;
        }
        return children;
    }
};

}  // namespace

Bytes ComposeVersionResource(const VersionFields& fields)
{
    Bytes fixed;
    AppendU32(fixed, VS_SIGNATURE);
    AppendU32(fixed, VS_STRUCTURE_VERSION);
    AppendVersion(fixed, fields.fileVersion);
    AppendVersion(fixed, fields.productVersion);
    // The words after the versions are the flags mask, flags, OS, file type, subtype and two date
    // words, which makes 52 bytes of fixed info.
    for (uint32_t word : {uint32_t(VS_FLAGS_MASK), 0u, uint32_t(VS_OS_WINDOWS32), uint32_t(VS_TYPE_APPLICATION), 0u,
                          0u, 0u})
        AppendU32(fixed, word);

    std::vector<Node> strings;
    for (const auto& [key, value] : fields.strings)
        strings.push_back(TextNode(key, value));
    Bytes translation;
    AppendU16(translation, VERSION_LANGUAGE);
    AppendU16(translation, VERSION_CODE_PAGE);

    char tableKey[16];
    // The table key is the language followed by the code page in uppercase hex, matching the
    // Translation value built above.
    std::snprintf(tableKey, sizeof tableKey, "%04X%04X", VERSION_LANGUAGE, VERSION_CODE_PAGE);
    Node root{Utf8ToUtf16("VS_VERSION_INFO", "a version key"), fixed, static_cast<uint16_t>(fixed.size()), false,
              {Block("StringFileInfo", {Block(tableKey, strings)}),
               Block("VarFileInfo", {Node{Utf8ToUtf16("Translation", "a version key"), translation, 4, false, {}}})}};
    Bytes out;
    Write(out, root);
    return out;
}

std::vector<std::pair<std::string, std::string>> ReadVersionStrings(const Bytes& block)
{
    BlockReader reader{block};
    BlockReader::View root = reader.Read(0, block.size());
    std::vector<std::pair<std::string, std::string>> found;
    // Only the first StringFileInfo child that holds a table counts, and only the strings of its
    // first table are returned.
    for (const BlockReader::View& info : reader.Children(root)) {
        if (info.key != u"StringFileInfo")
            continue;
        for (const BlockReader::View& table : reader.Children(info)) {
            for (const BlockReader::View& s : reader.Children(table)) {
                std::u16string value;
                // A value ends at its first NUL or at its clipped length, whichever comes first.
                for (size_t p = s.valueAt; p + 2 <= s.valueAt + s.valueLength; p += 2)
                    if (uint16_t c = GetU16(&block[p]))
                        value.push_back(static_cast<char16_t>(c));
                    else
                        break;
                found.emplace_back(Utf16ToUtf8(s.key), Utf16ToUtf8(value));
            }
            return found;
        }
    }
    return found;
}

bool ParseVersionNumbers(const std::string& text, std::array<uint16_t, 4>& numbers, bool lenient)
{
    std::array<uint16_t, 4> parsed{};
    size_t at = 0, count = 0;
    while (count < 4 && at < text.size() && text[at] >= '0' && text[at] <= '9') {
        uint32_t value = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            value = value * 10 + uint32_t(text[at] - '0');
            if (value > 0xFFFF)
                return false;
        }
        parsed[count++] = static_cast<uint16_t>(value);
        // A dot is consumed only when a digit follows and fewer than four parts have been read, so
        // "1." stops before the dot and fails in strict mode.
        if (at + 1 < text.size() && text[at] == '.' && text[at + 1] >= '0' && text[at + 1] <= '9' && count < 4)
            ++at;
        else
            break;
    }
    if (count == 0 || (!lenient && at != text.size()))
        return false;
    // numbers is written only on success; every failure leaves it untouched.
    numbers = parsed;
    return true;
}
