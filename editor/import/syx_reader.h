// Raw System Exclusive files: a message is 0xF0 and every byte up to and including the next
// 0xF7. Bytes outside messages are ignored; a message the file ends inside is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace editor::import {

// A message's bytes after its 0xF0, the closing 0xF7 included.
struct SysExSpan {
    size_t offset = 0;
    size_t length = 0;
};

// The complete messages in order; at most `limit` of them.
std::vector<SysExSpan> SplitSysExMessages(const uint8_t* data, size_t size,
                                          size_t limit = SIZE_MAX);

} // namespace editor::import
