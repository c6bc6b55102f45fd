// Hexadecimal text of any kind (clipboard text, the request edit field, stored requests): never
// more bytes than asked for, nothing kept from invalid text, and what is written reads back.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "editor/sysex/hex_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t limit = size > 0 ? data[0] % 140 : 0;
    auto parsed = editor::sysex::ParseHexText(text, limit);
    if (parsed.bytes.size() > limit || (parsed.invalid && !parsed.bytes.empty()) ||
        parsed.readBeforeInvalid > limit)
        std::abort();
    auto pairs = editor::sysex::DecodeRequestPairs(text, 127);
    if (pairs.size() > 127 || pairs.size() * 2 > size)
        std::abort();

    std::string written = editor::sysex::FormatClipboardText(data, size);
    auto back = editor::sysex::ParseHexText(written, size);
    if (back.invalid || back.bytes != editor::sysex::Bytes(data, data + size))
        std::abort();
    std::string compact = editor::sysex::FormatCompact(pairs, 255);
    if (editor::sysex::DecodeRequestPairs(compact, 127) != pairs)
        std::abort();
    return 0;
}
