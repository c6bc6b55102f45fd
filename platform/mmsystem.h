// MIDI devices: one table of output and input devices over several back ends (the built-in
// synthesiser "Quaverbox Synth" on FluidSynth, ALSA sequencer and JACK ports through RtMidi, and
// loopback devices for tests), with the device calls and answers the MIDI library relies on.
// Device numbers are indexes into the table as it was when it was last listed; MIDI_MAPPER (-1)
// is the built-in synthesiser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using MMRESULT = unsigned;

enum : MMRESULT {
    MMSYSERR_NOERROR = 0,
    MMSYSERR_ERROR = 1,
    MMSYSERR_BADDEVICEID = 2,
    MMSYSERR_NOTENABLED = 3,
    MMSYSERR_ALLOCATED = 4,
    MMSYSERR_INVALHANDLE = 5,
    MMSYSERR_NODRIVER = 6,
    MMSYSERR_NOMEM = 7,
    MMSYSERR_NOTSUPPORTED = 8,
    MMSYSERR_INVALFLAG = 10,
    MMSYSERR_INVALPARAM = 11,
    MIDIERR_UNPREPARED = 64,
    MIDIERR_STILLPLAYING = 65,
    MIDIERR_NOMAP = 66,
    MIDIERR_NOTREADY = 67,
    MIDIERR_NODEVICE = 68,
};

inline constexpr unsigned MIDI_MAPPER = 0xFFFFFFFFu;

// Capability bits.
enum : uint32_t { MIDICAPS_VOLUME = 0x0001, MIDICAPS_LRVOLUME = 0x0002, MIDICAPS_CACHE = 0x0004 };

struct MidiOutCaps {
    char productName[32] = {}; // zero-terminated, cut to 31 characters
    uint16_t technology = 0;   // MOD_* below
    uint16_t voices = 0;
    uint16_t notes = 0;
    uint16_t channelMask = 0xFFFF;
    uint32_t support = 0; // MIDICAPS_*
};
enum : uint16_t { MOD_MIDIPORT = 1, MOD_SYNTH = 2, MOD_MAPPER = 5 };

struct MidiInCaps {
    char productName[32] = {};
};

// A long-message buffer. The caller owns the bytes; the device reads (output) or fills (input)
// them between prepare and unprepare.
struct MidiHeader {
    uint8_t* data = nullptr;
    uint32_t bufferLength = 0;
    uint32_t bytesRecorded = 0;
    uintptr_t user = 0;
    uint32_t flags = 0; // MHDR_*
    MidiHeader* next = nullptr;
    uint32_t offset = 0; // set by the device: bytes already taken, for partial output
};
enum : uint32_t { MHDR_DONE = 0x01, MHDR_PREPARED = 0x02, MHDR_INQUEUE = 0x04 };

struct MidiOutDevice;
struct MidiInDevice;
using HMIDIOUT = MidiOutDevice*;
using HMIDIIN = MidiInDevice*;

// Callback messages.
enum : unsigned {
    MIM_OPEN = 0x3C1,
    MIM_CLOSE = 0x3C2,
    // p1 = packed short message (status | data1 << 8 | data2 << 16), p2 = ms since start
    MIM_DATA = 0x3C3,
    MIM_LONGDATA = 0x3C4,  // p1 = MidiHeader*, p2 = ms since start
    MIM_ERROR = 0x3C5,     // p1 = packed invalid message; 0xF0: System Exclusive bytes lost,
                           // no buffer was free for them (once per message)
    MIM_LONGERROR = 0x3C6, // p1 = MidiHeader* (incomplete System Exclusive)
    MOM_OPEN = 0x3C7,
    MOM_CLOSE = 0x3C8,
    MOM_DONE = 0x3C9, // p1 = MidiHeader* whose bytes were sent
};

// Device callback: (device handle, message, instance, p1, p2). Output callbacks run on the
// thread that completed the send; input callbacks on the device's input thread (for JACK, its
// real-time thread: no blocking there).
using MidiCallback = void (*)(void* device, unsigned message, uintptr_t instance, uintptr_t p1,
                              uintptr_t p2);
enum : unsigned { CALLBACK_NULL = 0, CALLBACK_FUNCTION = 0x30000 };
enum : unsigned {
    MIDI_CACHE_ALL = 1,
    MIDI_CACHE_BESTFIT = 2,
    MIDI_CACHE_QUERY = 3,
    MIDI_UNCACHE = 4
};

unsigned midiOutGetNumDevs();
MMRESULT midiOutGetDevCaps(unsigned deviceId, MidiOutCaps* caps);
MMRESULT midiOutOpen(HMIDIOUT* out, unsigned deviceId, MidiCallback callback, uintptr_t instance,
                     unsigned flags);
MMRESULT midiOutClose(HMIDIOUT device); // MIDIERR_STILLPLAYING while a long message is queued
MMRESULT midiOutReset(HMIDIOUT device); // note-offs on every channel, queued long messages done
// Sends status | data1 << 8 | data2 << 16 (as many bytes as the status takes). MIDIERR_NOTREADY
// when the device cannot take it now.
MMRESULT midiOutShortMsg(HMIDIOUT device, uint32_t message);
// The same, for a message that belongs to the exact time `dueMicros` on the timeGetTimeMicros()
// clock (0 = now). Devices that place messages in time (JACK ports, the built-in synthesiser)
// play it that long after their constant latency; the others send it at once.
MMRESULT midiOutShortMsgAt(HMIDIOUT device, uint32_t message, uint64_t dueMicros);
MMRESULT midiOutPrepareHeader(HMIDIOUT device, MidiHeader* header, unsigned size);
MMRESULT midiOutUnprepareHeader(HMIDIOUT device, MidiHeader* header, unsigned size);
// Queues the header's bytes; MOM_DONE follows when they have gone. MIDIERR_UNPREPARED unless
// prepared; MIDIERR_NOTREADY when the device is still busy with an earlier one.
MMRESULT midiOutLongMsg(HMIDIOUT device, MidiHeader* header, unsigned size);
// Patch caching: 128 words (one per program or drum key, bit n = channel n). Devices without
// MIDICAPS_CACHE answer MMSYSERR_NOTSUPPORTED.
MMRESULT midiOutCachePatches(HMIDIOUT device, unsigned bank, uint16_t* patches, unsigned flags);
MMRESULT midiOutCacheDrumPatches(HMIDIOUT device, unsigned patch, uint16_t* keys, unsigned flags);

unsigned midiInGetNumDevs();
MMRESULT midiInGetDevCaps(unsigned deviceId, MidiInCaps* caps);
MMRESULT midiInOpen(HMIDIIN* in, unsigned deviceId, MidiCallback callback, uintptr_t instance,
                    unsigned flags);
MMRESULT midiInClose(HMIDIIN device); // MIDIERR_STILLPLAYING while buffers are queued
MMRESULT midiInStart(HMIDIIN device); // time stamps count from here
MMRESULT midiInStop(HMIDIIN device);
MMRESULT midiInReset(HMIDIIN device); // stops, and returns every queued buffer (MIM_LONGDATA)
MMRESULT midiInPrepareHeader(HMIDIIN device, MidiHeader* header, unsigned size);
MMRESULT midiInUnprepareHeader(HMIDIIN device, MidiHeader* header, unsigned size);
MMRESULT midiInAddBuffer(HMIDIIN device, MidiHeader* header, unsigned size);

// Lists the devices again (ports may have come or gone). Numbers handed out before refer to the
// old list only until this is called.
void midiRescanDevices();

// Loopback devices exist when PULSARK_LOOPBACK is set (a count from 2 to 16; any other value,
// "1" included, gives 2): outputs "Loopback Out 1".."N" and inputs "Loopback In 1".."N". They are
// listed after the built-in synthesiser and before the RtMidi ports. The outputs report
// MIDICAPS_CACHE. Input callbacks run on the input's own thread, as for any device.
namespace loopback {

struct Received {
    uint32_t timeMs = 0;     // timeGetTime() when the device took the message
    uint64_t timeMicros = 0; // timeGetTimeMicros() likewise
    std::vector<uint8_t> bytes;
};

unsigned Count();
// Everything output `index` (0-based) has received since the last call, oldest first.
std::vector<Received> Take(unsigned index);
// Delivers bytes (one or more complete messages, System Exclusive included) to input `index`
// as if they arrived on the wire now; the input's callbacks for them, and for anything a wired
// output sent before, have run when it returns (so Feed(index, {}) just waits for those).
// Nothing arrives at an input that is not open and started.
void Feed(unsigned index, const std::vector<uint8_t>& bytes);
// Whatever output `out` receives also arrives at input `in` (or stops doing so with on=false).
void Wire(unsigned out, unsigned in, bool on);
// Tests: make output `index` answer MIDIERR_NOTREADY to the next `count` sends.
void RefuseNextSends(unsigned index, unsigned count);
// Removes / restores output `index`, as when a device is unplugged: sends then fail with
// MIDIERR_NODEVICE.
void SetPresent(unsigned index, bool present);

// Patch caching on output `index`: every call as it came in (the words before the device's
// answer), oldest first, since the last call.
struct CacheCall {
    bool drums = false;          // midiOutCacheDrumPatches
    unsigned bankOrPatch = 0;    // bank (programs) or drum patch
    unsigned flags = 0;          // MIDI_CACHE_*
    std::vector<uint16_t> words; // 128
};
std::vector<CacheCall> TakeCacheCalls(unsigned index);
// Makes a program (or, with drums, a drum key) impossible to cache on output `index`: best fit
// leaves its word 0, MIDI_CACHE_ALL fails with MMSYSERR_NOMEM when it is asked for.
void SetCacheable(unsigned index, bool drums, unsigned number, bool cacheable);
// Forgets everything recorded and every setting above (refusals, presence, wiring, caching).
void ResetAll();

} // namespace loopback

// The built-in synthesiser, loaded in the background from its first open on (the open itself
// only checks that the sound font is there and is one). QVBX_SYNTH_AUDIO=none keeps it from
// playing to a sound server (messages are still taken in, and only RenderOffline renders them);
// another value names the one audio driver to try. When no driver can play, it renders silently
// in real time, so that it keeps up with what it is sent. QVBX_SOUNDFONT names the sound font
// instead of the General MIDI one. Without a sound font it cannot open: MIDIERR_NODEVICE, and
// MIDIERR_NOMAP through the MIDI Mapper. It caches patches (MIDICAPS_CACHE): the presets asked
// for are read ahead of play, and so is a preset a program change selects, before the message
// goes on to the audio.
namespace synth {

// True while the synthesiser is being loaded. What sends to it meanwhile waits, so a program
// shows the wait cursor before it starts to play.
bool Loading();
// Returns once a load under way has finished.
void WaitLoaded();
// Tests: renders `frames` stereo frames (interleaved) from the synthesiser as it stands, when it
// is loaded and has no audio driver. False otherwise.
bool RenderOffline(unsigned frames, std::vector<float>* interleaved);
// The synthesiser's settings, section "Synth" of quavrbox.ini, read when it loads. An empty
// sound font is the General MIDI one, an empty audio driver the first that plays here.
inline constexpr double kMaxGain = 5.0;
struct SynthSettings {
    std::string soundFont;
    double gain = 0.6; // FluidSynth's own 0.2 is too quiet next to other programs
    bool reverb = true;
    bool chorus = true;
    std::string audioDriver;
};
SynthSettings ReadSynthSettings();
bool WriteSynthSettings(const SynthSettings& settings);
std::string DefaultSoundFont();
// True when FluidSynth can load the sound font at `path` (its presets are read, not its samples).
bool CanLoadSoundFont(const std::string& path);
// The audio drivers this FluidSynth offers.
std::vector<std::string> AudioDrivers();
// Rendering a song to a file: called before the synthesiser is first opened, it makes it play
// to nothing at `sampleRate`, and place every message it is sent at the sample of its due time,
// counted from `originMicros` on the timeGetTimeMicros() clock. False once it is loaded.
bool UseOfflineClock(double sampleRate, uint64_t originMicros);
// Renders the `frames` frames from sample `start` on, with every message that falls in them at
// its place (the caller moves the clock past the block first). False unless on the offline clock.
bool RenderTimed(uint64_t start, unsigned frames, float* left, float* right);

} // namespace synth

} // namespace platform
