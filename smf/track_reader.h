// The one reader of track bytes: delta times and events of a track chunk's body, with running
// status, as the editor's storage and scans, the MIDI library's engine, the player's playing-time
// scan and qvbx-smf all read them. It never reads past the end it was given and says what it
// met; what to do with a damaged event (stop, skip, report) is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace smf {

enum class EventKind : uint8_t {
    Channel,    // a channel message: status (0x80-0xEF), data1, data2 (0 for one data byte)
    Meta,       // 0xFF: type, data, length
    SysEx,      // 0xF0 or 0xF7 (status): data, length
    EndOfTrack, // meta 0x2F, with its data; the reader then stands at the end
    EndOfData,  // nothing left where an event belongs
    Truncated,  // the event runs past the end (status holds its first byte); at the end now
    StrayData,  // a data byte with no running status to apply (status holds it); consumed
    BadStatus,  // a status byte 0xF1-0xFE, consumed; the running status is cleared
    BadData,    // a channel message with a data byte of 0x80 or above; consumed whole
};

struct TrackEvent {
    EventKind kind = EventKind::EndOfData;
    uint8_t status = 0;
    bool statusByte = false; // the status byte stood in the data, it was not running status
    uint8_t type = 0;        // of a meta event
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    const uint8_t* data = nullptr; // of a meta or System Exclusive event, inside the track
    uint32_t length = 0;
};

// A channel message as ReadChannel hands it over.
struct ChannelMessage {
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;     // 0 for one data byte
    bool statusByte = false; // the status byte stood in the data, it was not running status
};

inline constexpr bool IsChannelStatus(uint8_t status) {
    return status >= 0x80 && status <= 0xEF;
}

// Data bytes that follow a channel status: one for program change and channel pressure.
inline constexpr unsigned DataBytes(uint8_t status) {
    return (status & 0xE0) == 0xC0 ? 1u : 2u;
}

class TrackReader {
public:
    TrackReader() = default;
    // `runningStatus` carries one over from an earlier block (0 = none).
    TrackReader(const uint8_t* data, size_t size, uint8_t runningStatus = 0)
        : pos_(data), end_(data + size),
          running_(IsChannelStatus(runningStatus) ? runningStatus : 0) {}

    const uint8_t* Position() const { return pos_; }
    const uint8_t* End() const { return end_; }
    size_t Remaining() const { return size_t(end_ - pos_); }
    bool AtEnd() const { return pos_ >= end_; }
    uint8_t RunningStatus() const { return running_; }
    // Nothing more is read from this block.
    void Finish() { pos_ = end_; }

    // A variable-length quantity: 7 bits a byte, most significant first; at most 5 bytes are
    // read (a longer one ends after the fifth, the value then is what was gathered, modulo
    // 2^32). False, and the reader at the end, when the data ends inside it.
    bool ReadQuantity(uint32_t& value) {
        const uint8_t* p = pos_;
        if (p < end_ && *p < 0x80) { // most deltas are a single byte
            value = *p;
            pos_ = p + 1;
            return true;
        }
        uint32_t v = 0;
        for (int i = 0; i < 5; ++i) {
            if (p >= end_) {
                pos_ = end_;
                return false;
            }
            uint8_t b = *p++;
            v = v << 7 | (b & 0x7Fu);
            if (b < 0x80)
                break;
        }
        pos_ = p;
        value = v;
        return true;
    }
    bool ReadDelta(uint32_t& delta) { return ReadQuantity(delta); }

    // The event after a delta time, when it is a whole, sound channel message (with running
    // status): true, and the reader past it. Otherwise false with nothing read, and ReadEvent
    // tells what stands there. The loops that read a whole track in one go take this path:
    // `message` can stay in registers, where a TrackEvent has to live in memory.
    bool ReadChannel(ChannelMessage& message) {
        const size_t left = Remaining();
        if (left >= 3) {
            const unsigned used = DecodeChannel(pos_, message);
            pos_ += used;
            return used != 0;
        }
        // The last bytes, padded with bytes no message takes as data: one running past the
        // end is refused, as a damaged one is.
        uint8_t last[3] = {0x80, 0x80, 0x80};
        for (size_t i = 0; i < left; ++i)
            last[i] = pos_[i];
        const unsigned used = left ? DecodeChannel(last, message) : 0;
        pos_ += used;
        return used != 0;
    }

    // The event after a delta time. Running status stays in force across meta and System
    // Exclusive events.
    EventKind ReadEvent(TrackEvent& ev) {
        ChannelMessage m;
        if (ReadChannel(m)) {
            ev.status = m.status;
            ev.statusByte = m.statusByte;
            ev.data1 = m.data1;
            ev.data2 = m.data2;
            return ev.kind = EventKind::Channel;
        }
        // Through a copy, so that a loop's own reader never has its address taken and can stay
        // in registers.
        TrackReader other = *this;
        const EventKind kind = other.ReadOther(ev);
        *this = other;
        return kind;
    }

private:
    // A channel message from three readable bytes: the bytes it takes (0 when the bytes are no
    // whole, sound message). Whether the status byte stands there or runs on, and whether one
    // or two data bytes follow, are taken without branches: they come in no order a branch
    // predictor could learn.
    unsigned DecodeChannel(const uint8_t* p, ChannelMessage& message) {
        const uint8_t b = p[0];
        if (b >= 0xF0)
            return 0;
        const unsigned statusByte = b >> 7;
        // The byte itself where it is a status, else the running status; in arithmetic, as a
        // compiler may otherwise branch on it.
        const uint8_t status = uint8_t(running_ ^ ((b ^ running_) & (0u - statusByte)));
        if (status == 0)
            return 0; // a data byte with no running status
        p += statusByte;
        const unsigned two = DataBytes(status) >> 1;
        const uint8_t data1 = p[0];
        const uint8_t data2 = uint8_t(p[1] & (0u - two)); // 0 for one data byte
        if ((data1 | data2) & 0x80)
            return 0;
        running_ = status;
        message.status = status;
        message.data1 = data1;
        message.data2 = data2;
        message.statusByte = statusByte != 0;
        return statusByte + 1 + two;
    }

    // Whatever ReadChannel leaves: the end, a system event, or a channel message that is stray,
    // cut short or damaged.
    [[gnu::noinline]] EventKind ReadOther(TrackEvent& ev) {
        const uint8_t* p = pos_;
        ev.statusByte = false;
        if (p >= end_)
            return ev.kind = EventKind::EndOfData;
        const uint8_t b = *p;
        if (b >= 0xF0)
            return ReadSystem(ev, b);
        uint8_t status = running_;
        if (b >= 0x80) {
            status = running_ = b;
            ev.statusByte = true;
            ++p;
        } else if (status == 0) {
            ev.status = b;
            pos_ = p + 1;
            return ev.kind = EventKind::StrayData;
        }
        ev.status = status;
        const unsigned need = DataBytes(status);
        if (size_t(end_ - p) < need) {
            ev.data1 = ev.data2 = 0;
            pos_ = end_;
            return ev.kind = EventKind::Truncated;
        }
        ev.data1 = p[0];
        ev.data2 = uint8_t(p[need - 1] & (0u - (need >> 1)));
        pos_ = p + need;
        return ev.kind = EventKind::BadData; // a data byte of 0x80 or above
    }

    EventKind Truncate(TrackEvent& ev) {
        pos_ = end_;
        return ev.kind = EventKind::Truncated;
    }

    // Meta, System Exclusive, or a status byte no channel message has.
    EventKind ReadSystem(TrackEvent& ev, uint8_t b) {
        ev.status = b;
        ++pos_;
        if (b != 0xFF && b != 0xF0 && b != 0xF7) {
            ev.statusByte = true;
            running_ = 0;
            return ev.kind = EventKind::BadStatus;
        }
        if (b == 0xFF) {
            if (pos_ >= end_)
                return Truncate(ev);
            ev.type = *pos_++;
        }
        uint32_t length;
        if (!ReadQuantity(length) || length > Remaining())
            return Truncate(ev);
        ev.data = pos_;
        ev.length = length;
        if (b != 0xFF)
            ev.kind = EventKind::SysEx;
        else if (ev.type == 0x2F)
            ev.kind = EventKind::EndOfTrack;
        else
            ev.kind = EventKind::Meta;
        pos_ = ev.kind == EventKind::EndOfTrack ? end_ : pos_ + length;
        return ev.kind;
    }

    const uint8_t* pos_ = nullptr;
    const uint8_t* end_ = nullptr;
    uint8_t running_ = 0;
};

} // namespace smf
