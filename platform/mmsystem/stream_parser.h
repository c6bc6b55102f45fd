// Splits a MIDI byte stream (as it arrives on the wire or sits in a long-message buffer) into
// short messages and System Exclusive runs. Keeps running status; real-time bytes may appear
// anywhere, even inside System Exclusive.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::mm {

class StreamHandler {
public:
    virtual ~StreamHandler() = default;
    // status | data1 << 8 | data2 << 16, with as many data bytes as the status takes.
    virtual void ShortMessage(uint32_t packed) = 0;
    // Bytes of one System Exclusive message, its 0xF0 and 0xF7 included, possibly in pieces.
    virtual void SysExBytes(const uint8_t* bytes, size_t count) = 0;
    // The message ended: with its 0xF7 (complete) or cut off by another status byte.
    virtual void SysExEnd(bool complete) = 0;
};

// Bytes a message with this status takes, status included (0 for 0xF0 and 0xF7).
unsigned MessageLength(uint8_t status);

class StreamParser {
public:
    void Feed(const uint8_t* bytes, size_t count, StreamHandler& handler);
    // Forgets a message in progress (a System Exclusive one ends, incomplete).
    void Reset(StreamHandler& handler);
    bool InSysEx() const { return inSysEx_; }

private:
    bool inSysEx_ = false;
    uint8_t status_ = 0; // status collecting data, 0 = none
    uint8_t data_[2] = {};
    unsigned have_ = 0;
};

} // namespace platform::mm
