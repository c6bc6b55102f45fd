/*
 * Turns a file's version information into "label:\tvalue" lines, the form the conflict dialog's
 * lists and the text installer print. VersionListLines loads the whole block, then takes from it
 * the fixed numbers, the language and code page, and finally the strings stored under that pair.
 * The three text functions put the numeric fields into words.
 */
#include "setup/version_list.h"

#include <cstdio>
#include <cstring>

#include "platform/version/version.h"

namespace setup {

// Bit n selects name n, and each name carries its own trailing space: flags of 3 give "Debug
// Pre-release ". Bits above the sixth are ignored, so a value with only those set reads "No
// flags".
std::string FileFlagsText(unsigned flags) {
    static const char* const kNames[] = {"Debug ",   "Pre-release ", "Patched ",
                                         "Private ", "Info ",        "Special "};
    std::string s;
    for (int bit = 0; bit < 6; ++bit)
        if (flags & (1u << bit))
            s += kNames[bit];
    return s.empty() ? "No flags" : s;
}

// The high half is the base system and the low half the environment on it: 0x00040000 with 4 added
// is Windows-32 under Windows-NT. The whole value must match, so an unlisted pairing is unknown
// even if both halves are familiar.
std::string FileOsText(unsigned os) {
    switch (os) {
    case 0x00010000:
        return "DOS";
    case 0x00010001:
        return "Windows 3.0 or later under DOS";
    case 0x00010004:
        return "Windows-32 under DOS";
    case 0x00020000:
        return "OS/2-16";
    case 0x00020002:
        return "OS/2-16 PM-16";
    case 0x00030000:
        return "OS/2-32";
    case 0x00030003:
        return "OS/2-32 PM-32";
    case 0x00040000:
        return "Windows NT";
    case 0x00040004:
        return "Windows-32 under Windows-NT";
    default:
        return "Unknown";
    }
}

// The subtype counts from 1 and matters only for drivers, fonts and virtual devices. Driver
// subtype 10 picks the last name, "Communication", while 0 or 11 gives "Unknown"; the range check
// comes before the table is indexed.
std::string FileTypeText(unsigned type, unsigned subtype) {
    static const char* const kDrivers[] = {"Printer", "Keyboard",     "Language", "Display",
                                           "Mouse",   "Network",      "System",   "Installable",
                                           "Sound",   "Communication"};
    static const char* const kFonts[] = {"Raster", "Vector", "TrueType"};
    switch (type) {
    case 1:
        return "Application";
    case 2:
        return "Dynamic-link library";
    case 3:
        return std::string("Device driver (") +
               (subtype >= 1 && subtype <= 10 ? kDrivers[subtype - 1] : "Unknown") + ")";
    case 4:
        return std::string("Font (") +
               (subtype >= 1 && subtype <= 3 ? kFonts[subtype - 1] : "Unknown") + ")";
    case 5:
        return "Virtual device (" + std::to_string(subtype) + ")";
    case 7:
        return "Static-link library";
    default:
        return "Unknown";
    }
}

// If the block is missing or cannot be read, this returns false with no lines. Without the fixed
// part it returns false with one line saying so. Success gives 18 lines: five from the fixed part,
// the language and twelve strings.
bool VersionListLines(const std::string& path, std::vector<std::string>& lines) {
    lines.clear();
    uint32_t handle = 0;
    uint32_t size = platform::GetFileVersionInfoSize(path.c_str(), &handle);
    if (size == 0)
        return false;
    std::vector<uint8_t> block(size);
    if (!platform::GetFileVersionInfo(path.c_str(), handle, size, block.data()))
        return false;
    void* p = nullptr;
    unsigned n = 0;
    if (!platform::VerQueryValue(block.data(), "\\", &p, &n) || n == 0) {
        lines.push_back("Version information is not available.");
        return false;
    }
    platform::FixedFileInfo fi;
    // Copied rather than cast, because a pointer into a byte block need not be aligned for the
    // structure.
    std::memcpy(&fi, p, sizeof fi);
    // Each number holds two 16-bit parts: 0x00020003 and 0x00040005 become 2.3.4.5.
    auto version = [](uint32_t ms, uint32_t ls) {
        char b[48];
        std::snprintf(b, sizeof b, "%u.%u.%u.%u", ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF);
        return std::string(b);
    };
    lines.push_back("File version:\t" + version(fi.fileVersionMS, fi.fileVersionLS));
    lines.push_back("Product version:\t" + version(fi.productVersionMS, fi.productVersionLS));
    lines.push_back("File flags:\t" + FileFlagsText(fi.fileFlags));
    lines.push_back("Operating sys:\t" + FileOsText(fi.fileOS));
    lines.push_back("File type:\t" + FileTypeText(fi.fileType, fi.fileSubtype));

    // Both stay 0 when the block lists no translation, and the strings are then looked up under
    // 00000000.
    uint16_t language = 0, codePage = 0;
    if (platform::VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &p, &n) && n >= 4) {
        auto* b = static_cast<const uint8_t*>(p);
        // Only the first pair is used, read low byte first: bytes 09 04 E4 04 give language 0409
        // and code page 04e4, so the strings are sought under 040904e4.
        language = static_cast<uint16_t>(b[0] | (b[1] << 8));
        codePage = static_cast<uint16_t>(b[2] | (b[3] << 8));
    }
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "\\StringFileInfo\\%04x%04x\\", language, codePage);
    std::string languageLine = "Language:\t";
    char name[101];
    // The label takes 10 of the 101 bytes, leaving 91 for the name and its terminator; the
    // finished line thus stays within 100 characters.
    platform::VerLanguageName(language, name,
                              static_cast<unsigned>(sizeof name - languageLine.size()));
    lines.push_back(languageLine + name);

    // The label shown comes first, then the key under which the string is stored.
    static const char* const kStrings[][2] = {
        {"Comments", "Comments"},
        {"Company", "CompanyName"},
        {"Description", "FileDescription"},
        {"File version", "FileVersion"},
        {"Internal name", "InternalName"},
        {"Copyright", "LegalCopyright"},
        {"Trademarks", "LegalTrademarks"},
        {"Original name", "OriginalFilename"},
        {"Private build", "PrivateBuild"},
        {"Product name", "ProductName"},
        {"Product version", "ProductVersion"},
        {"Special build", "SpecialBuild"},
    };
    for (const auto& s : kStrings) {
        // A missing or empty string still gets a line, so the lists of two files keep the same
        // rows and can be compared while scrolling together.
        std::string value = "Unknown";
        if (platform::VerQueryValue(block.data(), (std::string(prefix) + s[1]).c_str(), &p, &n) &&
            n > 0)
            value = static_cast<const char*>(p);
        lines.push_back(std::string(s[0]) + ":\t" + value);
    }
    return true;
}

} // namespace setup
