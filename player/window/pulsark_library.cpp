/*
 * Forwards the player's library calls to the global exports of the same names, with arguments and
 * results passed through unchanged. X45 alone does more: it shows a wait cursor around a start
 * that has to wait for the synth to load.
 */
#include "player/window/pulsark_library.h"

#include "platform/mmsystem.h"
#include "pulsark/pulsark.h"

#include <QApplication>

namespace player {

uint16_t PulsarkLibrary::MIDIVERSION(void* buffer, uint16_t size) {
    // The leading :: is needed: without it the name would find this member, which would call
    // itself without end.
    return ::MIDIVERSION(buffer, size);
}
int PulsarkLibrary::X04(const char* portConfig) {
    return ::X04(portConfig);
}
int PulsarkLibrary::X10() {
    return ::X10();
}
int PulsarkLibrary::X11() {
    return ::X11();
}
uint16_t PulsarkLibrary::X13(char* buffer, uint16_t size) {
    return ::X13(buffer, size);
}
int PulsarkLibrary::X16() {
    return ::X16();
}
int PulsarkLibrary::X21(uint16_t timebase) {
    return ::X21(timebase);
}
int PulsarkLibrary::X22(uint16_t code, uint16_t value) {
    return ::X22(code, value);
}
int PulsarkLibrary::X27() {
    return ::X27();
}
int PulsarkLibrary::X28(uint16_t status, uint16_t data1, uint16_t data2) {
    return ::X28(status, data1, data2);
}
int PulsarkLibrary::X31(uint16_t kind, intptr_t value) {
    return ::X31(kind, value);
}
void PulsarkLibrary::X34() {
    ::X34();
}
int PulsarkLibrary::X40(uint32_t window) {
    return ::X40(window);
}
int PulsarkLibrary::X41(uint32_t block, uint32_t length, uint16_t trackId) {
    return ::X41(block, length, trackId);
}
int PulsarkLibrary::X43(uint32_t usPerQuarter) {
    return ::X43(usPerQuarter);
}
int PulsarkLibrary::X45() {
    // The start reads the song's presets from the sound font, which must have loaded first:
    // a Play at once after start-up waits here.
    const bool waiting = platform::synth::Loading() &&
                         qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    // One flag decides both setting and restoring, because Qt stacks override cursors and loading
    // may finish during the start. It is false without a full QApplication, which cursors need.
    if (waiting)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    const int started = ::X45();
    if (waiting)
        QApplication::restoreOverrideCursor();
    return started;
}

} // namespace player
