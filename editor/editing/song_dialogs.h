// The song-wide values and MIDI options behind the Song Key, Time Base, Record Filter,
// Metronome and Advanced dialogs: what each changes, apart from the dialogs.
#pragma once

#include <cstdint>

namespace editor::editing {

// --- Song Key ---

// Sets songKey (0-14; anything else keeps the key), minorKey and the note names, then packs
// track 0 again (when the song has tracks) so that its key signature carries the key.
void SetSongKey(int key, int minor);

// --- Time Base ---

inline constexpr int kTimeBaseChoices[15] = {48,  72,  96,  120, 144, 168, 192, 240,
                                             288, 336, 384, 480, 576, 672, 768};
// Rescales every used track's times and note lengths from the song's timebase to `timebase`
// and empties the undo slot. 0 changed, 1 unchanged (the same timebase or not a positive one).
int ChangeTimeBase(int timebase);

// --- Record Filter ---

struct RecordFilterValues {
    uint8_t recFltr = 0;  // a set bit (1-6) = that kind is not recorded
    uint16_t sysExcl = 0; // 1 = record System Exclusive
};
// The dialog's working mask: the filter with bit 7 set when System Exclusive is not recorded.
uint8_t RecordFilterMask(const RecordFilterValues& values);
RecordFilterValues RecordFilterFromMask(uint8_t mask);

// --- Metronome ---

struct MetronomeValues {
    uint16_t metro = 0;                           // 0 off, 1 on, 2 accented
    uint8_t metCh1 = 9, metNt1 = 36, metVc1 = 64; // first beat; channel 0-based
    uint8_t metCh2 = 9, metNt2 = 56, metVc2 = 64; // other beats
    uint16_t metPort = 0;                         // 0-based
    uint16_t recOnly = 0;
    uint16_t countIn = 0; // beats; not shown
};

// --- Advanced ---

struct AdvancedValues {
    uint16_t thruPort = 0; // 0-based
    uint16_t rtPort = 0;   // 0-based
    uint16_t realTime = 0; // wait for MIDI start
    uint16_t sendRT = 1;   // send MIDI start/stop
    uint16_t sendClk = 1;  // send MIDI clocks
    uint16_t syncMode = 0; // 0 internal, 1 MIDI
    uint16_t timer = 1;    // ms, 1-10
};
// "Reset to Defaults": everything but the ports.
void ResetAdvancedDefaults(AdvancedValues& values);

// What the MIDI dialogs need of the transport and the library. The defaults stand for a
// program with nothing running and one output port.
class SongDialogHost {
public:
    virtual ~SongDialogHost() = default;
    virtual bool Running() const { return false; }   // a play or record run is going on
    virtual bool Recording() const { return false; } // that run is a recording
    virtual int OutputPorts() const { return 1; }    // the library's open output ports
    // X23 during a run: count-in in ticks and the metronome mode to use now.
    virtual void SetMetronomeMode(uint32_t countInTicks, int mode) {}
    // X22 option 19 (metronome port) and X33 for both clicks, during a run.
    virtual void SetMetronomeClicks(const MetronomeValues& values) {}
    // The library settings after Advanced's OK (thru, wait for start, start/stop, clocks,
    // timer); `values` already holds what was chosen.
    virtual void ApplyAdvanced(const AdvancedValues& values) {}
};

// The mode X23 gets while a run goes on: off when the metronome is for recording only and
// this run does not record.
int LiveMetronomeMode(int mode, bool recordOnly, bool recording);
uint32_t CountInTicks(uint16_t countIn, int timebase);

} // namespace editor::editing
