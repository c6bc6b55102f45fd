// Album text of any kind: split into song names without running off the end; a line break never
// survives into a name, and reading stops at a MIDI header.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "player/album.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    player::AlbumText album = player::ParseAlbumText(text);
    size_t total = 0;
    for (const std::string& line : album.lines) {
        if (line.find('\n') != std::string::npos || line.compare(0, 4, "MThd") == 0)
            std::abort();
        total += line.size();
    }
    if (total > size)
        std::abort();
    return 0;
}
