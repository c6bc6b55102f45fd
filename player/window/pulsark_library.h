// The real MIDI library behind the player's narrow interface.
#pragma once

#include "player/midi_library.h"

namespace player {

// Holds no data of its own: two objects reach the same linked library and do not shield their
// callers from each other.
class PulsarkLibrary : public MidiLibrary {
public:
    uint16_t MIDIVERSION(void* buffer, uint16_t size) override;
    int X04(const char* portConfig) override;
    int X10() override;
    int X11() override;
    uint16_t X13(char* buffer, uint16_t size) override;
    int X16() override;
    int X21(uint16_t timebase) override;
    int X22(uint16_t code, uint16_t value) override;
    int X27() override;
    int X28(uint16_t status, uint16_t data1, uint16_t data2) override;
    int X31(uint16_t kind, intptr_t value) override;
    void X34() override;
    int X40(uint32_t window) override;
    int X41(uint32_t block, uint32_t length, uint16_t trackId) override;
    int X43(uint32_t usPerQuarter) override;
    // Can block while the synth loads, so a caller on the GUI thread is held up until the start
    // returns.
    int X45() override;
};

} // namespace player
