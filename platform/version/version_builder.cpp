/*
 * Turns a VersionSpec into the nested byte tree that the reader in version_info.cpp parses.
 * MakeVersionSpec fills the fixed part, the caller may then add strings, and BuildVersionResource
 * arranges everything as Nodes under one root. Write then serialises the Nodes depth first into a
 * single buffer, so all offsets and alignment count from the root's first byte.
 */
#include "platform/version/version_builder.h"

#include <cstdio>
#include <cstring>

namespace platform {
namespace {

// Decodes UTF-8 by its lead byte; a sequence cut off by the end of the string falls back to one
// unit per byte.
std::u16string Utf16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        uint32_t cp = c;
        size_t n = 1;
        if (c >= 0xF0 && i + 3 < s.size() + 0) {
            cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) |
                 (s[i + 3] & 0x3Fu);
            n = 4;
        } else if (c >= 0xE0 && i + 2 < s.size()) {
            cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
            n = 3;
        } else if (c >= 0xC0 && i + 1 < s.size()) {
            cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
            n = 2;
        }
        if (cp >= 0x10000) {
            // Code points above 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
            // which gives 0xD83D and 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return out;
}

struct Node {
    std::string key;
    bool text = false;
    std::vector<uint8_t> value; // bytes as stored
    std::vector<Node> children;
};

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Align4(std::vector<uint8_t>& b) {
    while (b.size() % 4)
        b.push_back(0);
}

// Lays out length, value length, type, key with NUL, padding, value and children. Padding goes
// before a node, not after it, so a node's length leaves out the gap to its next sibling.
void Write(std::vector<uint8_t>& b, const Node& n) {
    Align4(b);
    size_t start = b.size();
    b.resize(start + 6);
    // Text lengths count 16-bit units with the NUL, binary ones count bytes: "1.0" takes 8 bytes
    // and is stored as 4.
    uint16_t valueLength = static_cast<uint16_t>(n.text ? n.value.size() / 2 : n.value.size());
    Put16(b, start + 2, valueLength);
    Put16(b, start + 4, n.text ? 1 : 0);
    for (char16_t c : Utf16(n.key)) {
        b.push_back(static_cast<uint8_t>(c));
        b.push_back(static_cast<uint8_t>(c >> 8));
    }
    b.push_back(0);
    b.push_back(0);
    Align4(b);
    b.insert(b.end(), n.value.begin(), n.value.end());
    for (const Node& c : n.children)
        Write(b, c);
    // The length covers all children, so it can be filled in only after they are written.
    Put16(b, start, static_cast<uint16_t>(b.size() - start));
}

std::vector<uint8_t> TextValue(const std::string& s) {
    std::vector<uint8_t> v;
    for (char16_t c : Utf16(s)) {
        v.push_back(static_cast<uint8_t>(c));
        v.push_back(static_cast<uint8_t>(c >> 8));
    }
    v.push_back(0);
    v.push_back(0);
    return v;
}

} // namespace

VersionSpec MakeVersionSpec(unsigned major, unsigned minor, unsigned patch, unsigned build,
                            uint32_t fileType) {
    VersionSpec s;
    s.fixed.signature = kFixedFileInfoSignature;
    s.fixed.structVersion = 0x00010000;
    s.fixed.fileVersionMS = (major << 16) | (minor & 0xFFFF);
    s.fixed.fileVersionLS = (patch << 16) | (build & 0xFFFF);
    s.fixed.productVersionMS = s.fixed.fileVersionMS;
    s.fixed.productVersionLS = s.fixed.fileVersionLS;
    s.fixed.fileFlagsMask = 0x3F;
    s.fixed.fileType = fileType;
    return s;
}

std::vector<uint8_t> BuildVersionResource(const VersionSpec& spec) {
    Node root{"VS_VERSION_INFO", false, {}, {}};
    root.value.resize(sizeof(FixedFileInfo));
    // Field by field so that the bytes are little-endian whatever the host.
    const uint32_t* words = &spec.fixed.signature;
    for (size_t i = 0; i < sizeof(FixedFileInfo) / 4; ++i)
        for (int k = 0; k < 4; ++k)
            root.value[i * 4 + k] = static_cast<uint8_t>(words[i] >> (8 * k));

    char tableKey[9];
    // Eight hex digits and a NUL fill the nine bytes; the defaults give "040904B0".
    std::snprintf(tableKey, sizeof tableKey, "%04X%04X", spec.language, spec.codePage);
    Node table{tableKey, true, {}, {}};
    for (const auto& [key, value] : spec.strings)
        table.children.push_back({key, true, TextValue(value), {}});
    root.children.push_back({"StringFileInfo", true, {}, {std::move(table)}});

    // Language goes in the low half, so the defaults are stored as the bytes 09 04 B0 04.
    uint32_t translation = spec.language | (uint32_t{spec.codePage} << 16);
    std::vector<uint8_t> t(4);
    for (int k = 0; k < 4; ++k)
        t[k] = static_cast<uint8_t>(translation >> (8 * k));
    root.children.push_back({"VarFileInfo", true, {}, {{"Translation", false, t, {}}}});

    std::vector<uint8_t> out;
    Write(out, root);
    return out;
}

} // namespace platform
