// System Exclusive bytes as hexadecimal text: the clipboard's lines of "%02X" pairs, the request
// list's compact and spaced forms, and the readers of all three (which never read past the text
// and never take more bytes than asked for).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace editor::sysex {

using Bytes = std::vector<uint8_t>;

struct HexText {
    Bytes bytes;          // empty when the text is invalid
    bool invalid = false; // a character that is neither blank, comment nor digit
    size_t readBeforeInvalid = 0;
};

// Blanks (space, tab, CR, LF) are skipped; ";" starts a comment to the end of the line; a
// hexadecimal digit starts a byte, with the next character when that is a digit too. Reading
// ends at the end of the text (or a NUL) or after `limit` bytes.
HexText ParseHexText(std::string_view text, size_t limit);

// A stored request: pairs of digits only, stopping at the first character that is not a digit
// or at a pair cut short; at most `limit` bytes.
Bytes DecodeRequestPairs(std::string_view text, size_t limit);

// Clipboard text: lines of 16 bytes, "%02X" separated by one space, each ended by CR LF.
std::string FormatClipboardText(const uint8_t* data, size_t size);
// "%02X" per byte without separators, as many whole bytes as fit in `maxChars`.
std::string FormatCompact(const Bytes& bytes, size_t maxChars);
// "%02X " per byte, as many as fit in `maxChars`.
std::string FormatSpaced(const Bytes& bytes, size_t maxChars);

} // namespace editor::sysex
