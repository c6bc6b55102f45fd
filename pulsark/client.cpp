/*
 * Turns the numbered exports into named calls. Client keeps a pointer to an Exports object, sends
 * each call through it and mostly reduces the int result to a bool; library-wide settings go
 * through X22 and per-track ones through X38. InfoRecord reads the raw information bytes into
 * fields. Session adds ownership on top: Take claims the library through X40 and Release gives it
 * back through X10, so a run's calls belong between the two.
 */
#include "pulsark/client.h"

#include <cstring>

namespace pulsark {

// A stand-in answers only what it overrides: everything else fails and changes nothing.
uint16_t Exports::MIDIVERSION(void*, uint16_t) {
    // The buffer stays as the caller left it. Client::Info passes a zeroed one, so the record
    // reads as version 0, which Compatible refuses for any program version above 0.
    return 0;
}
int Exports::X04(const char*) {
    return 0;
}
int Exports::X10() {
    return 0;
}
int Exports::X11() {
    return 0;
}
uint16_t Exports::X13(char* buffer, uint16_t size) {
    // Ends the text so that a caller who prints it gets an empty string. A null buffer or size 0,
    // which ClearError passes, is left alone.
    if (buffer != nullptr && size > 0)
        buffer[0] = '\0';
    return PKE_NONE;
}
int Exports::X16() {
    return 0;
}
int Exports::X19(PkBlock, int16_t) {
    return 0;
}
int Exports::X21(uint16_t) {
    return 0;
}
int Exports::X22(uint16_t, uint16_t) {
    return 0;
}
int Exports::X23(uint32_t, uint16_t, uint16_t, uint16_t) {
    return 0;
}
int Exports::X25() {
    return 0;
}
int Exports::X27() {
    return 0;
}
int Exports::X28(uint16_t, uint16_t, uint16_t) {
    return 0;
}
uint16_t Exports::X30(uint16_t) {
    // Failure here is 0xFFFF and not 0; Client::Position hands it on unchanged, so its callers
    // must compare with that value.
    return 0xFFFF;
}
int Exports::X31(uint16_t, intptr_t) {
    return 0;
}
int Exports::X33(uint16_t, uint16_t, uint16_t, uint16_t) {
    return 0;
}
void Exports::X34() {}
int Exports::X35(PkWindow, uint16_t, uint16_t) {
    return 0;
}
int Exports::X36(PkBlock, int16_t, uint16_t) {
    return 0;
}
uint32_t Exports::X37(int16_t) {
    return 0;
}
int Exports::X38(uint16_t, uint16_t, uint32_t) {
    return 0;
}
uint16_t Exports::X39(int16_t, char*, uint16_t) {
    return 0;
}
int Exports::X40(PkWindow) {
    return 0;
}
int Exports::X41(PkBlock, uint32_t, uint16_t) {
    return 0;
}
int Exports::X42(const void*, uint32_t) {
    return 0;
}
int Exports::X43(uint32_t) {
    return 0;
}
int Exports::X44(PkBlock) {
    return 0;
}
int Exports::X45() {
    return 0;
}
int Exports::X46(uint16_t, uint16_t, void*, uint16_t) {
    return 0;
}

namespace {

// Low byte first: the bytes 0x2C 0x01 give 0x012C, which is 300. Built byte by byte, it needs no
// alignment and does not depend on the host's byte order. The caller keeps offset + 1 inside the
// record.
uint16_t Word(const uint8_t* record, size_t offset) {
    return uint16_t(record[offset] | record[offset + 1] << 8);
}

std::string Text(const uint8_t* record, size_t offset, size_t size) {
    const char* text = reinterpret_cast<const char*>(record + offset);
    // Stops at the first zero byte or at the field's end, so a field filled to its last byte does
    // not run on into the next one.
    return std::string(text, strnlen(text, size));
}

} // namespace

InfoRecord InfoRecord::Decode(const uint8_t* bytes, size_t size) {
    // Decoding works on a zeroed copy of full size, so the fixed offsets below stay in bounds
    // whatever came in. Bytes beyond the record's size are dropped, and a null pointer gives an
    // empty record whatever the size says.
    uint8_t b[PULSARK_INFO_SIZE] = {};
    if (bytes != nullptr)
        std::memcpy(b, bytes, size < sizeof b ? size : sizeof b);
    InfoRecord info;
    info.size = Word(b, PKI_SIZE);
    info.version = Word(b, PKI_VERSION);
    info.driver = Text(b, PKI_DRIVER, PKI_DRIVER_LENGTH);
    info.portCount = Word(b, PKI_PORTS);
    info.firstMessage = Word(b, PKI_FIRST_MESSAGE);
    info.lastMessage = Word(b, PKI_LAST_MESSAGE);
    info.level = Word(b, PKI_LEVEL);
    info.sysEx = Word(b, PKI_SYSEX) != 0;
    info.recording = Word(b, PKI_RECORDING) != 0;
    info.playback = Word(b, PKI_PLAYBACK) != 0;
    info.oldestProgram = Word(b, PKI_OLDEST_PROGRAM);
    info.portConfig = Text(b, PKI_CONFIG, PKI_CONFIG_LENGTH);
    info.thru = Word(b, PKI_THRU) != 0;
    return info;
}

bool InfoRecord::Compatible(uint16_t programVersion) const {
    // Versions are checked from both sides: a program of version 5 passes with library version 6
    // and oldestProgram 4, but fails with library version 4 or oldestProgram 6. The library's
    // message range must likewise reach from PKN_STOPPED or below to PKN_RELEASED or above.
    return version >= programVersion && oldestProgram <= programVersion &&
           firstMessage <= PKN_STOPPED && lastMessage >= PKN_RELEASED && level >= PULSARK_LEVEL;
}

InfoRecord Client::Info() const {
    uint8_t record[PULSARK_INFO_SIZE] = {};
    // The result is not looked at: if the export writes nothing, the zeroed record decodes to
    // zeros and empty texts.
    x_->MIDIVERSION(record, sizeof record);
    return InfoRecord::Decode(record, sizeof record);
}

bool Client::Configure(const std::string& portConfig) const {
    return x_->X04(portConfig.empty() ? nullptr : portConfig.c_str()) != 0;
}
bool Client::ConfigureByDialog() const {
    return x_->X11() != 0;
}
uint16_t Client::ClearError() const {
    // No buffer is passed because the code alone is wanted; TakeError fetches the text as well.
    return x_->X13(nullptr, 0);
}
LibraryError Client::TakeError(uint16_t size) const {
    // At least one byte, so that back() and data() are valid for size 0. The export is still told
    // the size the caller asked for.
    std::vector<char> text(size > 0 ? size : 1, '\0');
    LibraryError error;
    error.code = x_->X13(text.data(), size);
    // Ends the text even if the export filled the buffer to its last byte.
    text.back() = '\0';
    error.text = text.data();
    return error;
}
uint16_t Client::DeviceName(int16_t port, std::string* name) const {
    // Zeroed first, so a call that writes nothing yields an empty name. The caller may pass null
    // for the name when the checksum is enough.
    char text[32] = {};
    const uint16_t checksum = x_->X39(port, text, sizeof text);
    if (name != nullptr)
        *name = text;
    return checksum;
}
int Client::PassBufferDone(uintptr_t kind, intptr_t value) const {
    // The kind comes in pointer width, as a window message carries it, and its low 16 bits go on
    // to the export.
    return x_->X31(uint16_t(kind), value);
}
bool Client::StartTimer(PkWindow window, uint16_t delayMs) const {
    return x_->X35(window, delayMs, 0) != 0;
}
void Client::Exit() const {
    x_->X34();
}

bool Client::SetThru(bool on) const {
    // On and off are two option codes, not one code with a value; the value sent is Option's
    // default of 0. The other switches below work the same way.
    return Option(on ? PKO_THRU_ON : PKO_THRU_OFF);
}
bool Client::SetTempoFromClock(bool followClock) const {
    return Option(followClock ? PKO_TEMPO_MIDI_CLOCK : PKO_TEMPO_INTERNAL);
}
bool Client::SetWaitForStart(bool wait) const {
    return Option(wait ? PKO_WAIT_START : PKO_RUN_AT_ONCE);
}
bool Client::SetStartPosition(uint16_t quarters) const {
    return Option(PKO_START_POSITION, quarters);
}
bool Client::StopBeatNotify() const {
    return Option(PKO_BEAT_NOTIFY_OFF);
}
bool Client::StopPlayNotify() const {
    return Option(PKO_PLAY_NOTIFY_OFF);
}
bool Client::StopRecordNotify() const {
    return Option(PKO_RECORD_NOTIFY_OFF);
}
bool Client::SetChaseNotify(bool on) const {
    return Option(on ? PKO_CHASE_NOTIFY_ON : PKO_CHASE_NOTIFY_OFF);
}
bool Client::SetParameterByte(EventMask value) const {
    return Option(PKO_PARAMETER, value);
}
// The options that take a mask read it from the parameter byte, set just before.
bool Client::SetTrackMaskByParameter(uint16_t trackId, EventMask mask) const {
    // The && matters: if the parameter byte could not be set, the second option would apply
    // whatever mask was there before. Nothing else may set the byte between the two calls.
    return SetParameterByte(mask) && Option(PKO_TRACK_MASK, trackId);
}
bool Client::SetSendStartStop(bool on) const {
    return Option(on ? PKO_SEND_START_STOP : PKO_NO_START_STOP);
}
bool Client::SetSendClock(bool on) const {
    return Option(on ? PKO_SEND_CLOCK : PKO_NO_CLOCK);
}
bool Client::SetMetronomePort(uint16_t port) const {
    return Option(PKO_METRONOME_PORT, port);
}
bool Client::SetSendPort(uint16_t port) const {
    return Option(PKO_SEND_PORT, port);
}
bool Client::SetRealTimePort(uint16_t port) const {
    return Option(PKO_REALTIME_PORT, port);
}
bool Client::SetThruPort(uint16_t port) const {
    return Option(PKO_THRU_PORT, port);
}
bool Client::SetSysExPort(uint16_t port) const {
    return Option(PKO_SYSEX_PORT, port);
}
bool Client::SetPlayNotifyFilter(EventMask mask) const {
    // The mask travels in the parameter byte alone; the option itself is sent with value 0.
    return SetParameterByte(mask) && Option(PKO_PLAY_NOTIFY_MASK);
}
bool Client::SetRecordNotifyFilter(EventMask mask) const {
    return SetParameterByte(mask) && Option(PKO_RECORD_NOTIFY_MASK);
}
bool Client::SetMinTimerPeriod(uint16_t ms) const {
    return Option(PKO_MIN_PERIOD, ms);
}
bool Client::SetInputBufferSize(uint16_t bytes) const {
    return Option(PKO_INPUT_BUFFER_SIZE, bytes);
}
bool Client::SetInputBufferCount() const {
    return Option(PKO_INPUT_BUFFER_COUNT);
}
bool Client::SetSysExBufferSize(uint16_t bytes) const {
    return Option(PKO_SYSEX_BUFFER_SIZE, bytes);
}
bool Client::SetSysExBufferCount() const {
    return Option(PKO_SYSEX_BUFFER_COUNT);
}
bool Client::SetRecordFilter(EventMask mask) const {
    return SetParameterByte(mask) && Option(PKO_RECORD_FILTER);
}
bool Client::SetRecordSysEx(bool on) const {
    return Option(on ? PKO_RECORD_SYSEX_ON : PKO_RECORD_SYSEX_OFF);
}
bool Client::SetSpeed(uint16_t thousandths) const {
    return Option(PKO_SPEED, thousandths);
}
bool Client::SetRealTimeMask(uint16_t mask) const {
    return Option(PKO_REALTIME_MASK, mask);
}

bool Client::SetTrackMask(uint16_t trackId, EventMask mask) const {
    return TrackOption(PKT_MASK, trackId, mask);
}
bool Client::SetTrackDelay(uint16_t trackId, uint32_t ticks) const {
    return TrackOption(PKT_DELAY, trackId, ticks);
}
bool Client::SetTranspose(uint16_t trackId, int8_t semitones) const {
    // The cast to uint8_t comes before the widening to 32 bits: -1 is sent as 0xFF, where a direct
    // conversion would give 0xFFFFFFFF.
    return TrackOption(PKT_TRANSPOSE, trackId, uint8_t(semitones));
}
bool Client::SetChannel(uint16_t trackId, uint8_t channel) const {
    return TrackOption(PKT_CHANNEL, trackId, channel);
}
bool Client::SetVelocityOffset(uint16_t trackId, int8_t offset) const {
    // Sent as one byte like the transposition: -10 becomes 0xF6.
    return TrackOption(PKT_VELOCITY, trackId, uint8_t(offset));
}
bool Client::SetPlayCount(uint16_t trackId, uint16_t times) const {
    return TrackOption(PKT_PLAY_COUNT, trackId, times);
}

bool Client::SetTimebase(uint16_t ticksPerQuarter) const {
    return x_->X21(ticksPerQuarter) != 0;
}
bool Client::SetTempo(uint32_t usPerQuarter) const {
    return x_->X43(usPerQuarter) != 0;
}
bool Client::SetMetronome(uint32_t countInTicks, uint16_t mode, uint16_t clocksPerBeat,
                          uint16_t beatsPerBar) const {
    return x_->X23(countInTicks, mode, clocksPerBeat, beatsPerBar) != 0;
}
bool Client::SetClick(uint16_t which, uint16_t channel, uint16_t note, uint16_t velocity) const {
    return x_->X33(which, channel, note, velocity) != 0;
}
// Does not touch the parameter byte, so the track's mask is whatever that byte last held. Use the
// overload with a mask when it matters.
bool Client::HandInTrack(PkBlock block, uint32_t length, uint16_t trackId) const {
    return x_->X41(block, length, trackId) != 0;
}
// A track handed in takes the parameter byte as its mask.
bool Client::HandInTrack(PkBlock block, uint32_t length, uint16_t trackId, EventMask mask) const {
    return SetParameterByte(mask) && HandInTrack(block, length, trackId);
}
bool Client::SetUpRecord(PkBlock block, int16_t bufferId) const {
    return x_->X19(block, bufferId) != 0;
}
bool Client::QueueNext(PkBlock block, int16_t id, uint16_t trackId) const {
    return x_->X36(block, id, trackId) != 0;
}
bool Client::Start() const {
    return x_->X45() != 0;
}
bool Client::Stop() const {
    return x_->X27() != 0;
}
bool Client::ReleaseRun() const {
    return x_->X16() != 0;
}
uint16_t Client::Position(uint16_t trackId) const {
    return x_->X30(trackId);
}
uint32_t Client::RecordedBytes(int16_t bufferId) const {
    return x_->X37(bufferId);
}

uint32_t Client::CapturedBytes() const {
    return x_->X37(0); // outside a recording the id is not looked at
}

bool Client::Send(uint16_t status, uint16_t data1, uint16_t data2) const {
    return x_->X28(status, data1, data2) != 0;
}
bool Client::ResetPort(uint16_t port) const {
    // The port chosen here stays the send port afterwards; a caller that sends elsewhere must set
    // its own again.
    bool ok = SetSendPort(port);
    for (uint16_t c = 0; c < 16; ++c) {
        // Send stands before && ok so that it runs even after a failure: one refused message does
        // not skip the rest, and the result is still false. The channel goes into the low four
        // bits of the status, so channel index 9 gives 0xB9.
        ok = Send(0xB0 | c, 123, 0) && ok; // all notes off
        ok = Send(0xB0 | c, 1, 0) && ok;   // modulation
        ok = Send(0xB0 | c, 7, 127) && ok; // volume
        ok = Send(0xB0 | c, 64, 0) && ok;  // sustain
        // The bend is 14 bits, low seven first: 0 + 64 * 128 = 8192, the middle of 0 to 16383.
        ok = Send(0xE0 | c, 0, 64) && ok;  // pitch bend centred
    }
    return ok;
}
bool Client::SendSysEx(const void* bytes, uint32_t length) const {
    return x_->X42(bytes, length) != 0;
}
bool Client::StartUart(PkBlock block) const {
    return x_->X44(block) != 0;
}
bool Client::EndUart() const {
    return x_->X25() != 0;
}
bool Client::CopyPatchMap(uint16_t port, void* buffer, uint16_t size) const {
    return x_->X46(port, 1, buffer, size) != 0;
}

bool Session::Take(PkWindow window) {
    // Already owned, a second Take succeeds without asking the library and its window is not used.
    // After a refusal the caller may try again.
    if (!owned_)
        owned_ = exports().X40(window) != 0;
    return owned_;
}

bool Session::Release() {
    if (!owned_)
        return false;
    // Cleared before the call, so one Take leads to at most one X10, and the destructor does
    // nothing after an explicit Release.
    owned_ = false;
    return exports().X10() != 0;
}

} // namespace pulsark
