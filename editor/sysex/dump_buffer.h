// The librarian's buffer: one shareable block, as large as can be had, that the MIDI library
// captures into while receiving; the count of valid bytes at its start; and the operations on
// those bytes (load, save, filter, clipboard text, the next message to send).
#pragma once

#include "editor/sysex/hex_text.h"
#include "platform/memory.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace editor::sysex {

inline constexpr size_t kLargestBuffer = 65024;
inline constexpr size_t kSmallestBuffer = 1536;

class DumpBuffer {
public:
    // Tries 65 024 bytes, then 1 024 less each time down to 1 536. False when none was had.
    bool Allocate();
    platform::MemHandle Block() const { return block_.get(); }
    size_t Capacity() const { return capacity_; }
    uint16_t Count() const { return count_; }
    void SetCount(size_t count);
    // The valid bytes (a copy).
    Bytes Contents() const;
    void Replace(const Bytes& bytes);

    // Keeps only System Exclusive messages, in place.
    void Filter();
    // The end (exclusive) of the part sent after `from`: up to and including the next 0xF7,
    // or the end of the valid bytes.
    size_t NextMessageEnd(size_t from) const;

    // "Cannot open file: %s" or "File %s is too big" (the buffer unchanged); 0 loaded.
    int Load(const std::string& path);
    // The valid bytes into a temporary file beside `path`, then renamed over it: a failed save
    // leaves the file that was there. "Cannot create file: %s" on failure; 0 saved.
    int Save(const std::string& path) const;

    std::string CopyText() const;
    // Replaces the bytes with the text's only when it reads whole and holds at least one byte;
    // "Invalid data in clipboard" when a bad character follows a byte.
    void Paste(std::string_view text);

    std::string CountText() const; // "%u bytes in buffer"

private:
    platform::OwnedBlock block_;
    size_t capacity_ = 0;
    uint16_t count_ = 0;
};

} // namespace editor::sysex
