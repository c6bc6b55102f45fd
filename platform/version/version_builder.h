// Builds a version tree in the platform's layout (the one Windows PE resources use: 16-bit
// lengths, UTF-16 keys, 32-bit alignment). The build embeds it in our programs; tests use it
// to make PE files.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/version/version.h"

namespace platform {

struct VersionSpec {
    FixedFileInfo fixed{};
    uint16_t language = 0x0409;
    uint16_t codePage = 1200;
    std::vector<std::pair<std::string, std::string>> strings; // UTF-8 key, value
};

// A spec for one of our files: version "a.b.c.d" as file and product version.
VersionSpec MakeVersionSpec(unsigned major, unsigned minor, unsigned patch, unsigned build,
                            uint32_t fileType);

std::vector<uint8_t> BuildVersionResource(const VersionSpec& spec);

} // namespace platform
