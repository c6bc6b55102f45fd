// A bounded reader over bytes that came from outside (files, the clipboard, tracks handed in).
// Every read checks what is left and fails instead of running off the end; a failed read
// leaves the position where it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace smf {

class ByteCursor {
public:
    ByteCursor() = default;
    ByteCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t Position() const { return pos_; }
    size_t Size() const { return size_; }
    size_t Remaining() const { return size_ - pos_; }
    bool AtEnd() const { return pos_ >= size_; }
    const uint8_t* Here() const { return data_ + pos_; }

    // Moves to an absolute position; fails past the end.
    bool Seek(size_t pos) {
        if (pos > size_)
            return false;
        pos_ = pos;
        return true;
    }
    bool Skip(size_t n) {
        if (n > Remaining())
            return false;
        pos_ += n;
        return true;
    }
    bool Back(size_t n) {
        if (n > pos_)
            return false;
        pos_ -= n;
        return true;
    }

    bool PeekU8(uint8_t& v) const {
        if (AtEnd())
            return false;
        v = data_[pos_];
        return true;
    }
    bool ReadU8(uint8_t& v) {
        if (!PeekU8(v))
            return false;
        ++pos_;
        return true;
    }
    bool ReadU16be(uint16_t& v) {
        if (Remaining() < 2)
            return false;
        v = static_cast<uint16_t>(data_[pos_] << 8 | data_[pos_ + 1]);
        pos_ += 2;
        return true;
    }
    bool ReadU32be(uint32_t& v) {
        if (Remaining() < 4)
            return false;
        v = uint32_t(data_[pos_]) << 24 | uint32_t(data_[pos_ + 1]) << 16 |
            uint32_t(data_[pos_ + 2]) << 8 | uint32_t(data_[pos_ + 3]);
        pos_ += 4;
        return true;
    }
    bool ReadBytes(void* out, size_t n) {
        if (n > Remaining())
            return false;
        if (n)
            std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    // True (and consumed) when the next bytes equal `tag`.
    bool Match(const char* tag, size_t n) {
        if (n > Remaining() || std::memcmp(data_ + pos_, tag, n) != 0)
            return false;
        pos_ += n;
        return true;
    }

    // A variable-length quantity: 7 bits a byte, most significant first. Reading stops after
    // `maxBytes` bytes even if the last one still has bit 7 set (the value is then what was
    // gathered). Fails when the data ends before the quantity does.
    bool ReadVarLen(uint32_t& v, int maxBytes = 4) {
        size_t p = pos_;
        uint32_t value = 0;
        for (int i = 0; i < maxBytes; ++i) {
            if (p >= size_)
                return false;
            uint8_t b = data_[p++];
            value = (value << 7) | (b & 0x7F);
            if (!(b & 0x80))
                break;
        }
        pos_ = p;
        v = value;
        return true;
    }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
};

} // namespace smf
