// The exports of the library this program is linked with. Apart from the named calls, so that a
// program part driven only against a stand-in does not need the library at all.
#include "pulsark/client.h"

namespace pulsark {

// Returns the same object at each call, built on the first one. Callers get it as Exports, so they
// depend on the interface and not on LinkedExports.
Exports& Linked() {
    static LinkedExports linked;
    return linked;
}

uint16_t LinkedExports::MIDIVERSION(void* buffer, uint16_t size) {
    // The leading :: picks the global export. Without it the name would find this member first and
    // the call would recurse without end; the same holds for the forwards below.
    return ::MIDIVERSION(buffer, size);
}
int LinkedExports::X04(const char* portConfig) {
    return ::X04(portConfig);
}
int LinkedExports::X10() {
    // The export may dispatch window messages while it waits for input buffers, so the caller's
    // handlers can run before this returns.
    return ::X10();
}
int LinkedExports::X11() {
    return ::X11();
}
uint16_t LinkedExports::X13(char* buffer, uint16_t size) {
    // Reading clears the stored code in the library, so keep the first result: a second call
    // straight after gives 0 unless a new error came in.
    return ::X13(buffer, size);
}
int LinkedExports::X16() {
    return ::X16();
}
int LinkedExports::X19(PkBlock block, int16_t bufferId) {
    return ::X19(block, bufferId);
}
int LinkedExports::X21(uint16_t timebase) {
    return ::X21(timebase);
}
int LinkedExports::X22(uint16_t code, uint16_t value) {
    return ::X22(code, value);
}
int LinkedExports::X23(uint32_t countInTicks, uint16_t mode, uint16_t clocksPerBeat,
                       uint16_t beatsPerBar) {
    return ::X23(countInTicks, mode, clocksPerBeat, beatsPerBar);
}
int LinkedExports::X25() {
    return ::X25();
}
int LinkedExports::X27() {
    return ::X27();
}
int LinkedExports::X28(uint16_t status, uint16_t data1, uint16_t data2) {
    return ::X28(status, data1, data2);
}
uint16_t LinkedExports::X30(uint16_t trackId) {
    return ::X30(trackId);
}
int LinkedExports::X31(uint16_t kind, intptr_t value) {
    return ::X31(kind, value);
}
int LinkedExports::X33(uint16_t which, uint16_t channel, uint16_t note, uint16_t velocity) {
    return ::X33(which, channel, note, velocity);
}
void LinkedExports::X34() {
    ::X34();
}
int LinkedExports::X35(PkWindow window, uint16_t delayMs, uint16_t ignored) {
    return ::X35(window, delayMs, ignored);
}
int LinkedExports::X36(PkBlock block, int16_t id, uint16_t trackId) {
    return ::X36(block, id, trackId);
}
uint32_t LinkedExports::X37(int16_t bufferId) {
    return ::X37(bufferId);
}
int LinkedExports::X38(uint16_t code, uint16_t trackId, uint32_t value) {
    // The value needs its 32 bits for the track delay; the other codes use only its low 8 or 16
    // bits.
    return ::X38(code, trackId, value);
}
uint16_t LinkedExports::X39(int16_t port, char* buffer, uint16_t size) {
    return ::X39(port, buffer, size);
}
int LinkedExports::X40(PkWindow window) {
    // A window of 0 is accepted and means none; any other value must name an existing window, or
    // the call fails with PKE_INVALID.
    return ::X40(window);
}
int LinkedExports::X41(PkBlock block, uint32_t length, uint16_t trackId) {
    return ::X41(block, length, trackId);
}
int LinkedExports::X42(const void* bytes, uint32_t length) {
    return ::X42(bytes, length);
}
int LinkedExports::X43(uint32_t usPerQuarter) {
    return ::X43(usPerQuarter);
}
int LinkedExports::X44(PkBlock block) {
    return ::X44(block);
}
int LinkedExports::X45() {
    return ::X45();
}
int LinkedExports::X46(uint16_t port, uint16_t flag, void* buffer, uint16_t size) {
    return ::X46(port, flag, buffer, size);
}

} // namespace pulsark
