/*
 * Turns raw MIDI bytes into handler calls with a small state machine. Feed keeps its state between
 * calls, so a message may be split across buffers; Reset drops whatever is unfinished.
 * MessageLength decides when enough data bytes have been collected.
 */
#include "platform/mmsystem/stream_parser.h"

namespace platform::mm {

unsigned MessageLength(uint8_t status) {
    if (status < 0x80)
        return 0;
    if (status < 0xC0 || (status >= 0xE0 && status < 0xF0))
        return 3;
    if (status < 0xE0)
        return 2;
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    case 0xF0:
    case 0xF7:
        return 0;
    default:
        // 0xF4 to 0xF6 and the real-time bytes stand alone.
        return 1;
    }
}

void StreamParser::Reset(StreamHandler& handler) {
    if (inSysEx_)
        handler.SysExEnd(false);
    inSysEx_ = false;
    status_ = 0;
    have_ = 0;
}

void StreamParser::Feed(const uint8_t* bytes, size_t count, StreamHandler& handler) {
    size_t i = 0;
    while (i < count) {
        uint8_t b = bytes[i];
        // Data bytes go out as one block up to the next status byte. F0 01 F8 02 F7 gives the
        // pieces F0, 01, 02 and F7, with F8 reported between 01 and 02.
        if (inSysEx_ && b < 0x80) {
            size_t run = i;
            while (run < count && bytes[run] < 0x80)
                ++run;
            handler.SysExBytes(bytes + i, run - i);
            i = run;
            continue;
        }
        ++i;
        if (b >= 0xF8) { // real time: never disturbs what is in progress
            handler.ShortMessage(b);
            continue;
        }
        if (b == 0xF7) {
            if (inSysEx_) {
                handler.SysExBytes(&b, 1);
                handler.SysExEnd(true);
                inSysEx_ = false;
            }
            status_ = 0;
            continue;
        }
        if (b >= 0x80) {
            if (inSysEx_) {
                handler.SysExEnd(false);
                inSysEx_ = false;
            }
            have_ = 0;
            if (b == 0xF0) {
                status_ = 0;
                inSysEx_ = true;
                handler.SysExBytes(&b, 1);
                continue;
            }
            status_ = b;
            if (MessageLength(b) == 1) {
                handler.ShortMessage(b);
                status_ = 0;
            }
            continue;
        }
        if (status_ == 0)
            continue; // data without a status: nothing to make of it
        data_[have_++] = b;
        // The length includes the status byte. 90 3C 40 3E 40 gives 0x403C90 and then 0x403E90,
        // because `status_` is kept.
        if (have_ + 1 == MessageLength(status_)) {
            uint32_t packed = status_ | uint32_t(data_[0]) << 8;
            if (have_ == 2)
                packed |= uint32_t(data_[1]) << 16;
            handler.ShortMessage(packed);
            have_ = 0;
            if (status_ >= 0xF0)
                status_ = 0; // only channel messages run on
        }
    }
}

} // namespace platform::mm
