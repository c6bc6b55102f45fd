/*
 * Holds a block of system-exclusive bytes and moves it between memory, files and clipboard text.
 * Allocate has to succeed first, since it sets the capacity that SetCount, Replace, Load and Paste
 * keep to. Methods that touch the bytes lock the block for their own duration, and a failed lock
 * leaves the data as it is. count_ tells how many bytes from the start are in use.
 */
#include "editor/sysex/dump_buffer.h"

#include "platform/atomic_file.h"
#include "song/song_ui.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace editor::sysex {

bool DumpBuffer::Allocate() {
    // Asks for the largest size first and goes down by 1024 bytes until a request succeeds. The
    // capacity is taken from the block itself rather than from the request.
    for (size_t size = kLargestBuffer; size >= kSmallestBuffer; size -= 1024) {
        block_ = platform::OwnedBlock(platform::GHND | platform::GMEM_SHARE, size);
        if (block_) {
            capacity_ = block_.Size();
            count_ = 0;
            return true;
        }
    }
    return false;
}

void DumpBuffer::SetCount(size_t count) {
    count_ = uint16_t(std::min(count, capacity_));
}

Bytes DumpBuffer::Contents() const {
    const platform::BlockLock<> p = block_.Lock();
    if (!p)
        return {};
    return Bytes(p.get(), p.get() + count_);
}

void DumpBuffer::Replace(const Bytes& bytes) {
    const platform::BlockLock<> p = block_.Lock();
    if (!p)
        return;
    size_t n = std::min(bytes.size(), capacity_);
    if (n)
        std::memcpy(p.get(), bytes.data(), n);
    count_ = uint16_t(n);
}

// Compacts in place; kept cannot pass i, so no unread byte is overwritten. F0 43 F8 12 F7 55
// becomes F0 43 12 F7: F8 is dropped without closing the message, and 55 lies outside one. Another
// byte from 80 up ends the message without adding an F7.
void DumpBuffer::Filter() {
    const platform::BlockLock<> p = block_.Lock();
    if (!p)
        return;
    uint8_t* d = p.get();
    size_t kept = 0;
    bool inside = false;
    for (size_t i = 0; i < count_; ++i) {
        uint8_t b = d[i];
        if (b == 0xF0) {
            d[kept++] = b;
            inside = true;
        } else if (b == 0xF7) {
            d[kept++] = b;
            inside = false;
        } else if (b >= 0xF8) {
            // real-time bytes may fall inside a message; they leave it open
        } else if (b >= 0x80) {
            inside = false;
        } else if (inside) {
            d[kept++] = b;
        }
    }
    count_ = uint16_t(kept);
}

// Returns the index just past the next F7, or count_ when there is none. For F0 01 F7 F0 02 F7,
// from 0 gives 3 and from 3 gives 6.
size_t DumpBuffer::NextMessageEnd(size_t from) const {
    const platform::BlockLock<> p = block_.Lock();
    if (!p || from >= count_)
        return count_;
    const void* f7 = std::memchr(p.get() + from, 0xF7, count_ - from);
    return f7 ? size_t(static_cast<const uint8_t*>(f7) - p.get()) + 1 : count_;
}

int DumpBuffer::Load(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    struct stat info {};
    if (!f || fstat(fileno(f), &info) != 0 || !S_ISREG(info.st_mode)) {
        if (f)
            std::fclose(f);
        song::Ui().Report(song::Format("Cannot open file: %s", path.c_str()));
        return 1;
    }
    if (size_t(info.st_size) > capacity_) {
        std::fclose(f);
        song::Ui().Report(song::Format("File %s is too big", path.c_str()));
        return 1;
    }
    // Read into a copy first: the buffer changes only when the whole file came in, and never
    // takes more than it holds even if the file grew meanwhile.
    Bytes bytes(capacity_ + 1);
    size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        song::Ui().Report(song::Format("Cannot read file: %s", path.c_str()));
        return 1;
    }
    // The one spare byte in the copy tells a file that exactly fills the buffer from one that is
    // larger.
    if (got > capacity_) {
        song::Ui().Report(song::Format("File %s is too big", path.c_str()));
        return 1;
    }
    bytes.resize(got);
    Replace(bytes);
    return 0;
}

int DumpBuffer::Save(const std::string& path) const {
    Bytes bytes = Contents();
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!platform::WriteFileAtomically(path, view)) {
        song::Ui().Report(song::Format("Cannot create file: %s", path.c_str()));
        return 1;
    }
    return 0;
}

std::string DumpBuffer::CopyText() const {
    Bytes bytes = Contents();
    return FormatClipboardText(bytes.data(), bytes.size());
}

void DumpBuffer::Paste(std::string_view text) {
    HexText parsed = ParseHexText(text, capacity_);
    // Invalid text leaves the buffer as it was; the user is told only if something had been read
    // before the bad part.
    if (parsed.invalid) {
        if (parsed.readBeforeInvalid > 0)
            song::Ui().Report("Invalid data in clipboard");
        return;
    }
    if (!parsed.bytes.empty())
        Replace(parsed.bytes);
}

std::string DumpBuffer::CountText() const {
    return song::Format("%u bytes in buffer", unsigned(count_));
}

} // namespace editor::sysex
