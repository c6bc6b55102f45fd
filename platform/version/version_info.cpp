// Reading version trees out of ELF and PE files, and answering lookups in them.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>

#include "platform/version/version.h"

namespace platform {
namespace {

// Reads byte ranges of a file, refusing any range that is not wholly inside it.
class FileBytes {
public:
    // A file whose end cannot be found keeps size 0, so Read then refuses any range that holds
    // bytes.
    explicit FileBytes(const std::string& path) : in_(path, std::ios::binary) {
        if (in_) {
            in_.seekg(0, std::ios::end);
            auto end = in_.tellg();
            size_ = end < 0 ? 0 : static_cast<uint64_t>(end);
        }
    }
    bool ok() const { return static_cast<bool>(in_); }
    uint64_t size() const { return size_; }
    std::optional<std::string> Read(uint64_t at, uint64_t n) {
        // Comparing n with what remains after `at` avoids the sum at + n, which could wrap around
        // for offsets taken from a file. The 64 MiB cap bounds the allocation below.
        if (at > size_ || n > size_ - at || n > (64u << 20))
            return std::nullopt;
        std::string s(n, '\0');
        // A failed read leaves the stream in an error state in which seeking would fail too.
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(at));
        if (!in_.read(s.data(), static_cast<std::streamsize>(n)))
            return std::nullopt;
        return s;
    }

private:
    std::ifstream in_;
    uint64_t size_ = 0;
};

// Reads a little-endian number of `bytes` bytes: 09 04 gives 0x0409. A field that is not wholly
// inside `s` reads as 0, so callers must treat 0 as possibly absent.
uint64_t Le(std::string_view s, size_t at, int bytes) {
    uint64_t v = 0;
    if (at > s.size() || static_cast<size_t>(bytes) > s.size() - at)
        return 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

constexpr uint64_t kMaxResource = 0xFFFF; // a tree's length is a 16-bit count

// Goes from the file header to the section headers, then through the section name table to the
// section with the wanted name. Anything malformed gives an empty string, which the caller takes
// as "not found here".
std::string ElfSection(FileBytes& f) {
    auto id = f.Read(0, 64);
    // Byte 5 is the byte order, and 1 is little-endian, the only order Le can read. Byte 4 below
    // is the class: 2 for 64-bit, 1 for 32-bit, which decides the offset of each later field.
    if (!id ||
        id->compare(0, 4,
                    "\x7F"
                    "ELF") != 0 ||
        (*id)[5] != 1)
        return {};
    bool wide = (*id)[4] == 2;
    if (!wide && (*id)[4] != 1)
        return {};
    uint64_t shoff = wide ? Le(*id, 0x28, 8) : Le(*id, 0x20, 4);
    uint64_t shentsize = Le(*id, wide ? 0x3A : 0x2E, 2);
    uint64_t shnum = Le(*id, wide ? 0x3C : 0x30, 2);
    uint64_t shstrndx = Le(*id, wide ? 0x3E : 0x32, 2);
    // Entries smaller than a real section header would make the field reads below run into the
    // next entry. The name table's index must also be a section that exists.
    if (shentsize < (wide ? 64u : 40u) || shnum == 0 || shstrndx >= shnum)
        return {};
    auto headers = f.Read(shoff, shentsize * shnum);
    if (!headers)
        return {};
    // Picks the offset for the file's class. In 64-bit headers the fields at 24 and 32 are eight
    // bytes wide, while those in the first eight bytes are four wide in both classes.
    auto field = [&](uint64_t index, size_t off32, size_t off64, int width32) {
        size_t base = static_cast<size_t>(index * shentsize);
        return wide ? Le(*headers, base + off64, off64 >= 8 ? 8 : 4)
                    : Le(*headers, base + off32, width32);
    };
    // sh_name 0/0, sh_type 4/4, sh_offset 16/24, sh_size 20/32
    auto names = f.Read(field(shstrndx, 16, 24, 4),
                        std::min<uint64_t>(field(shstrndx, 20, 32, 4), 1u << 20));
    if (!names)
        return {};
    std::string_view wanted = kVersionSectionName;
    for (uint64_t i = 0; i < shnum; ++i) {
        uint64_t name = Le(*headers, static_cast<size_t>(i * shentsize), 4);
        if (name >= names->size())
            continue;
        // The name table may be cut at 1 MiB or lack a final NUL, so the search for the name's end
        // stops at the end of the bytes read.
        std::string_view n(names->data() + name,
                           strnlen(names->data() + name, names->size() - name));
        if (n != wanted)
            continue;
        if (Le(*headers, static_cast<size_t>(i * shentsize) + 4, 4) == 8)
            return {}; // NOBITS
        // The size is checked before reading, as a larger section could not be one tree with a
        // 16-bit length.
        uint64_t size = field(i, 20, 32, 4);
        if (size > kMaxResource)
            return {};
        auto bytes = f.Read(field(i, 16, 24, 4), size);
        return bytes ? *bytes : std::string();
    }
    return {};
}

// Follows the DOS header to the PE header, takes the resource directory's address from the
// optional header, and descends the resource tree to the version data. Each step reads through
// FileBytes, so a bad offset ends in an empty result.
std::string PeResource(FileBytes& f) {
    auto dos = f.Read(0, 64);
    if (!dos || dos->compare(0, 2, "MZ") != 0)
        return {};
    uint64_t pe = Le(*dos, 0x3C, 4);
    auto head = f.Read(pe, 24);
    if (!head || head->compare(0, 4, std::string("PE\0\0", 4)) != 0)
        return {};
    // The 24 bytes are the 4-byte signature and the 20-byte file header; the optional header
    // follows them and the section table follows that.
    uint64_t sections = Le(*head, 6, 2);
    uint64_t optSize = Le(*head, 20, 2);
    auto opt = f.Read(pe + 24, optSize);
    if (!opt || optSize < 2)
        return {};
    uint64_t magic = Le(*opt, 0, 2);
    // The data directories begin at 112 in PE32+ and at 96 in PE32, with their count in the four
    // bytes before. Resources are the third entry of eight bytes, hence the count of at least 3,
    // the 24 bytes needed and the offset of 16 below.
    size_t dirs = magic == 0x20B ? 112 : magic == 0x10B ? 96 : 0;
    if (dirs == 0 || Le(*opt, dirs - 4, 4) < 3 || optSize < dirs + 24)
        return {};
    uint64_t rsrcRva = Le(*opt, dirs + 16, 4);
    auto table = f.Read(pe + 24 + optSize, sections * 40);
    if (!table || rsrcRva == 0)
        return {};

    // Turns a memory address into a file offset, requiring all `n` bytes to lie in one section's
    // stored data. With a section at 0x3000 whose 0x400 bytes are stored at 0x1200, address 0x3010
    // gives 0x1210 and at most 0x3F0 bytes.
    auto toOffset = [&](uint64_t rva, uint64_t n) -> std::optional<uint64_t> {
        for (uint64_t s = 0; s < sections; ++s) {
            size_t b = static_cast<size_t>(s * 40);
            uint64_t va = Le(*table, b + 12, 4), raw = Le(*table, b + 16, 4),
                     ptr = Le(*table, b + 20, 4);
            if (rva >= va && rva - va < raw && n <= raw - (rva - va))
                return ptr + (rva - va);
        }
        return std::nullopt;
    };
    auto base = toOffset(rsrcRva, 16);
    if (!base)
        return {};
    // Three directory levels: type (16 = version), name, language; the first entry below the
    // type is taken.
    uint64_t dir = 0;
    for (int level = 0; level < 3; ++level) {
        auto h = f.Read(*base + dir, 16);
        if (!h)
            return {};
        // Named entries come first and numbered ones after; both kinds take eight bytes, so one
        // loop serves for both.
        uint64_t count = Le(*h, 12, 2) + Le(*h, 14, 2);
        auto entries = f.Read(*base + dir + 16, count * 8);
        if (!entries)
            return {};
        std::optional<uint64_t> next;
        for (uint64_t e = 0; e < count && !next; ++e) {
            uint64_t id = Le(*entries, static_cast<size_t>(e * 8), 4);
            uint64_t off = Le(*entries, static_cast<size_t>(e * 8) + 4, 4);
            if (level == 0 && id != 16)
                continue;
            next = off;
        }
        if (!next)
            return {};
        // The top bit marks an offset that leads to another directory. The first two levels must
        // have it and the third must not, and the fixed depth means that offsets pointing back at
        // each other cannot cause an endless walk.
        bool subdir = (*next & 0x80000000u) != 0;
        if ((level < 2) != subdir)
            return {};
        dir = *next & 0x7FFFFFFFu;
    }
    auto entry = f.Read(*base + dir, 16);
    if (!entry)
        return {};
    // Unlike the directory offsets, which count from the resource base, the data entry holds a
    // memory address and has to go through toOffset again.
    uint64_t rva = Le(*entry, 0, 4), size = Le(*entry, 4, 4);
    if (size > kMaxResource)
        return {};
    auto at = toOffset(rva, size);
    if (!at)
        return {};
    auto bytes = f.Read(*at, size);
    return bytes ? *bytes : std::string();
}

// One node of a tree: where its value and children lie, all inside the tree.
struct NodeView {
    // All positions count from the start of the tree and `end` is exclusive. A node without
    // children has `children` equal to `end`.
    size_t start = 0, end = 0;
    std::u16string key;
    bool text = false;
    size_t value = 0, valueBytes = 0;
    size_t children = 0;
};

// Parses the node at `at`, which must end by `limit`, the end of its parent. The minimum length of
// 6 also guarantees that a walk over siblings moves forward.
std::optional<NodeView> ParseNode(std::string_view t, size_t at, size_t limit) {
    if (at + 6 > limit)
        return std::nullopt;
    size_t length = Le(t, at, 2);
    if (length < 6 || at + length > limit)
        return std::nullopt;
    NodeView n;
    n.start = at;
    n.end = at + length;
    size_t valueLength = Le(t, at + 2, 2);
    n.text = Le(t, at + 4, 2) == 1;
    size_t p = at + 6;
    for (;; p += 2) {
        // The key's NUL must be found inside the node, otherwise the node is rejected.
        if (p + 2 > n.end)
            return std::nullopt;
        auto c = static_cast<char16_t>(Le(t, p, 2));
        if (c == 0)
            break;
        n.key.push_back(c);
    }
    // Steps over the NUL and rounds up to four. For a root named VS_VERSION_INFO the NUL is at 36,
    // so the value starts at 40 and, with its 52 bytes, the children at 92.
    p = (p + 2 + 3) & ~size_t{3};
    n.value = std::min(p, n.end);
    // A value length that reaches past the node is cut to what the node holds, so later reads stay
    // inside the tree.
    n.valueBytes = std::min(n.text ? valueLength * 2 : valueLength, n.end - n.value);
    n.children = std::min((n.value + n.valueBytes + 3) & ~size_t{3}, n.end);
    return n;
}

// Folds ASCII letters only; other characters must match exactly.
char16_t Fold(char16_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char16_t>(c - 32) : c;
}

bool SameKey(const std::u16string& a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The caller's block: a header, the raw tree, then room for the UTF-8 forms of its strings
// (each written at 3/2 of its own offset, so two strings never overlap).
struct BlockHeader {
    // The mark lets VerQueryValue reject a block that GetFileVersionInfo did not fill. `rawLength`
    // is the tree's length without padding.
    char magic[4];
    uint32_t rawLength;
};
// Larger than BlockHeader, and a multiple of four, so the tree keeps its alignment relative to the
// block.
constexpr size_t kHeader = 16;

// One 16-bit unit needs at most three bytes in UTF-8, hence the 3/2. The last 8 bytes leave space
// for the NUL of a string that ends with the tree. A tree of 100 bytes needs 16 + 100 + 150 + 8 =
// 274.
size_t BlockSize(size_t raw) {
    return kHeader + ((raw + 3) & ~size_t{3}) + raw * 3 / 2 + 8;
}

} // namespace

std::string ReadVersionResource(const std::string& path) {
    FileBytes f(path);
    if (!f.ok())
        return {};
    std::string tree = ElfSection(f);
    if (tree.empty())
        tree = PeResource(f);
    // Only the root is checked here; deeper nodes are parsed when a lookup reaches them.
    if (tree.size() < 6 || !ParseNode(tree, 0, tree.size()))
        return {};
    return tree;
}

uint32_t GetFileVersionInfoSize(const char* path, uint32_t* handle) {
    if (handle)
        *handle = 0;
    if (!path)
        return 0;
    std::string tree = ReadVersionResource(path);
    return tree.empty() ? 0 : static_cast<uint32_t>(BlockSize(tree.size()));
}

bool GetFileVersionInfo(const char* path, uint32_t, uint32_t size, void* data) {
    if (!path || !data)
        return false;
    std::string tree = ReadVersionResource(path);
    // The file is read afresh, so if it has grown since the size was asked for, this fails instead
    // of overrunning `data`.
    if (tree.empty() || size < BlockSize(tree.size()))
        return false;
    auto* out = static_cast<uint8_t*>(data);
    std::memset(out, 0, BlockSize(tree.size()));
    BlockHeader h{{'Q', 'V', 'V', 'I'}, static_cast<uint32_t>(tree.size())};
    std::memcpy(out, &h, sizeof h);
    std::memcpy(out + kHeader, tree.data(), tree.size());
    return true;
}

bool VerQueryValue(void* block, const char* subBlock, void** value, unsigned* length) {
    if (!block || !subBlock || !value || !length)
        return false;
    auto* bytes = static_cast<uint8_t*>(block);
    BlockHeader h;
    // Copied out because the caller's block need not be aligned for BlockHeader.
    std::memcpy(&h, bytes, sizeof h);
    if (std::memcmp(h.magic, "QVVI", 4) != 0 || h.rawLength < 6 || h.rawLength > kMaxResource)
        return false;
    std::string_view tree(reinterpret_cast<const char*>(bytes + kHeader), h.rawLength);

    auto node = ParseNode(tree, 0, tree.size());
    if (!node)
        return false;
    std::string_view path = subBlock;
    bool atRoot = true;
    while (!path.empty()) {
        // Leading and doubled backslashes are skipped, so both "\" and an empty path stay at the
        // root.
        while (!path.empty() && path.front() == '\\')
            path.remove_prefix(1);
        if (path.empty())
            break;
        size_t cut = path.find('\\');
        std::string_view part = path.substr(0, cut);
        path = cut == std::string_view::npos ? std::string_view() : path.substr(cut);
        std::optional<NodeView> found;
        // Looks through the direct children in order and takes the first whose key matches. A
        // child that does not parse ends the search, since its length cannot be used to find the
        // next one.
        for (size_t at = node->children; at < node->end && !found;) {
            auto child = ParseNode(tree, at, node->end);
            if (!child)
                break;
            if (SameKey(child->key, part))
                found = child;
            // Siblings start on a multiple of four: after a child ending at 94 the next is at 96.
            at = (child->end + 3) & ~size_t{3};
        }
        if (!found)
            return false;
        node = found;
        atRoot = false;
    }
    if (atRoot) {
        // The root's value counts as fixed information only with its signature and full size.
        if (node->valueBytes < sizeof(FixedFileInfo) ||
            Le(tree, node->value, 4) != kFixedFileInfoSignature)
            return false;
        *value = bytes + kHeader + node->value;
        *length = sizeof(FixedFileInfo);
        return true;
    }
    // Binary values are handed out in place, in the file's byte order.
    if (!node->text) {
        if (node->valueBytes == 0)
            return false;
        *value = bytes + kHeader + node->value;
        *length = static_cast<unsigned>(node->valueBytes);
        return true;
    }
    // A string: write its UTF-8 form into the room after the tree.
    char* out = reinterpret_cast<char*>(bytes + kHeader + ((h.rawLength + 3) & ~size_t{3}) +
                                        node->value * 3 / 2);
    // The room depends only on the value's offset, so asking again for the same string rewrites
    // the same bytes and earlier pointers to other strings stay valid.
    size_t n = 0;
    for (size_t i = 0; i + 2 <= node->valueBytes; i += 2) {
        uint32_t c = static_cast<uint32_t>(Le(tree, node->value + i, 2));
        if (c == 0)
            break;
        // Joins a surrogate pair: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The
        // pair's four bytes then take four of the six reserved for it. A half without its partner
        // is written in three bytes.
        if (c >= 0xD800 && c < 0xDC00 && i + 4 <= node->valueBytes) {
            uint32_t lo = static_cast<uint32_t>(Le(tree, node->value + i + 2, 2));
            if (lo >= 0xDC00 && lo < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
        }
        if (c < 0x80) {
            // Writes one to four bytes by size; 0xE9, for instance, becomes C3 A9.
            out[n++] = static_cast<char>(c);
        } else if (c < 0x800) {
            out[n++] = static_cast<char>(0xC0 | (c >> 6));
            out[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out[n++] = static_cast<char>(0xE0 | (c >> 12));
            out[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out[n++] = static_cast<char>(0xF0 | (c >> 18));
            out[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[n++] = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out[n] = '\0';
    *value = out;
    *length = static_cast<unsigned>(n);
    return true;
}

unsigned VerLanguageName(unsigned language, char* name, unsigned size) {
    static const struct {
        unsigned id;
        const char* name;
    } kNames[] = {
        {0x0000, "Language Neutral"},
        {0x0401, "Arabic"},
        {0x0404, "Traditional Chinese"},
        {0x0405, "Czech"},
        {0x0406, "Danish"},
        {0x0407, "German"},
        {0x0408, "Greek"},
        {0x0409, "English (United States)"},
        {0x040A, "Spanish (Traditional Sort)"},
        {0x040B, "Finnish"},
        {0x040C, "French"},
        {0x040D, "Hebrew"},
        {0x040E, "Hungarian"},
        {0x040F, "Icelandic"},
        {0x0410, "Italian"},
        {0x0411, "Japanese"},
        {0x0412, "Korean"},
        {0x0413, "Dutch"},
        {0x0414, "Norwegian (Bokmal)"},
        {0x0415, "Polish"},
        {0x0416, "Portuguese (Brazil)"},
        {0x0419, "Russian"},
        {0x041D, "Swedish"},
        {0x041F, "Turkish"},
        {0x0804, "Simplified Chinese"},
        {0x0807, "German (Switzerland)"},
        {0x0809, "English (United Kingdom)"},
        {0x080A, "Spanish (Mexico)"},
        {0x0816, "Portuguese (Portugal)"},
        {0x0C0A, "Spanish (Modern Sort)"},
        {0x0C0C, "French (Canada)"},
    };
    const char* text = "Unknown language";
    for (const auto& n : kNames)
        if (n.id == language)
            text = n.name;
    if (!name || size == 0)
        return 0;
    // One byte is kept for the NUL: "German" with a size of 5 is written as "Germ" and 4 is
    // returned.
    unsigned n = static_cast<unsigned>(std::min<size_t>(std::strlen(text), size - 1));
    std::memcpy(name, text, n);
    name[n] = '\0';
    return n;
}

} // namespace platform
