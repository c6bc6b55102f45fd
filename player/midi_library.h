// The MIDI library exports the player calls, behind a narrow interface so that the play
// sequence can be driven and checked without devices. The program passes PulsarkLibrary.
#pragma once

#include <cstdint>

namespace player {

class MidiLibrary {
public:
    virtual ~MidiLibrary() = default;
    virtual uint16_t MIDIVERSION(void* buffer, uint16_t size) = 0;
    virtual int X04(const char* portConfig) = 0;
    virtual int X10() = 0;
    virtual int X11() = 0;
    virtual uint16_t X13(char* buffer, uint16_t size) = 0;
    virtual int X16() = 0;
    virtual int X21(uint16_t timebase) = 0;
    virtual int X22(uint16_t code, uint16_t value) = 0;
    virtual int X27() = 0;
    virtual int X28(uint16_t status, uint16_t data1, uint16_t data2) = 0;
    virtual int X31(uint16_t kind, intptr_t value) = 0;
    virtual void X34() = 0;
    virtual int X40(uint32_t window) = 0;
    virtual int X41(uint32_t block, uint32_t length, uint16_t trackId) = 0;
    virtual int X43(uint32_t usPerQuarter) = 0;
    virtual int X45() = 0;
};

} // namespace player
