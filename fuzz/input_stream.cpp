// The input's stream parser over any bytes, fed whole and again in pieces (the first byte picks
// the piece length, as a device hands over what it has): every message it reports is well formed,
// System Exclusive runs start with F0, hold only data bytes and end once, and the pieces change
// nothing.
#include "platform/mmsystem/stream_parser.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using platform::mm::MessageLength;

struct Collect : platform::mm::StreamHandler {
    std::vector<uint32_t> shorts;
    std::vector<uint8_t> sysex; // every run's bytes, then 0x00 for an incomplete end
    bool open = false;

    void ShortMessage(uint32_t packed) override {
        uint8_t status = uint8_t(packed);
        unsigned length = MessageLength(status);
        if (status < 0x80 || status == 0xF0 || status == 0xF7 || length == 0)
            std::abort();
        for (unsigned i = 1; i < 3; ++i) {
            uint8_t data = uint8_t(packed >> (8 * i));
            if (i < length ? data >= 0x80 : data != 0)
                std::abort();
        }
        if ((packed >> 24) != 0)
            std::abort();
        shorts.push_back(packed);
    }
    void SysExBytes(const uint8_t* bytes, size_t count) override {
        if (count == 0)
            std::abort();
        for (size_t i = 0; i < count; ++i) {
            uint8_t b = bytes[i];
            if (!open) {
                if (b != 0xF0) // a run begins with its F0
                    std::abort();
                open = true;
            } else if (b == 0xF0 || (b >= 0x80 && b != 0xF7) || (b == 0xF7 && i + 1 != count)) {
                std::abort(); // only data inside, and F7 last
            }
            sysex.push_back(b);
        }
    }
    void SysExEnd(bool complete) override {
        if (!open || (complete && sysex.back() != 0xF7) || (!complete && sysex.back() == 0xF7))
            std::abort();
        open = false;
        if (!complete)
            sysex.push_back(0x00);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    size_t piece = 1 + data[0] % 16;
    const uint8_t* bytes = data + 1;
    size_t count = size - 1;

    Collect whole;
    platform::mm::StreamParser a;
    a.Feed(bytes, count, whole);
    a.Reset(whole);

    Collect pieces;
    platform::mm::StreamParser b;
    for (size_t at = 0; at < count; at += piece)
        b.Feed(bytes + at, count - at < piece ? count - at : piece, pieces);
    b.Reset(pieces);

    if (whole.open || pieces.open || whole.shorts != pieces.shorts || whole.sysex != pieces.sysex)
        std::abort();
    return 0;
}
