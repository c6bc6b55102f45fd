/*
 * Finds the complete messages of a System Exclusive image with two scans, one to the next 0xF0 and
 * one to its 0xF7, and returns them as positions in the caller's data, copying no bytes.
 */
#include "editor/import/syx_reader.h"

#include "smf/byte_cursor.h"

namespace editor::import {

std::vector<SysExSpan> SplitSysExMessages(const uint8_t* data, size_t size, size_t limit) {
    std::vector<SysExSpan> spans;
    smf::ByteCursor c(data, size);
    uint8_t b = 0;
    while (spans.size() < limit) {
        do {
            if (!c.ReadU8(b))
                return spans;
        } while (b != 0xF0);
        SysExSpan span;
        // The cursor is already past the 0xF0: F0 43 10 F7 at the start gives offset 1 and length
        // 3.
        span.offset = c.Position();
        do {
            if (!c.ReadU8(b))
                return spans; // the file ended inside the message
        } while (b != 0xF7);
        span.length = c.Position() - span.offset;
        spans.push_back(span);
    }
    return spans;
}

} // namespace editor::import
