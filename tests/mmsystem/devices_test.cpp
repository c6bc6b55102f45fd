/*
 * Checks how the platform's MIDI calls list, open, close and refuse devices, using the synth and
 * two loopbacks so that no hardware is needed. The fixture sets the environment before a test
 * touches a device, because the first device call of the process builds the list, and then resets
 * the loopbacks. The tests rely on fixed ids: output 0 is the synth, outputs 1 and 2 are the
 * loopbacks, and inputs 0 and 1 are their input side. Loopback index 0 is therefore output id 1.
 * The name checks at the end need no device and run without the fixture.
 */
#include "platform/mmsystem.h"
#include "platform/mmsystem/device_names.h"

#include "callback_log.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

class MmsystemDevices : public ::testing::Test {
protected:
    void SetUp() override {
        // This keeps a PULSARK_LOOPBACK value that is already set, while the synth's audio setting
        // below is overwritten.
        mmtest::UseLoopback();
        setenv("QVBX_SYNTH_AUDIO", "none", 1);
        // A test may unplug a loopback, so each one starts from a reset state.
        loopback::ResetAll();
    }
};

TEST_F(MmsystemDevices, TableListsSynthThenLoopbacksWithTheirCapabilities) {
    ASSERT_EQ(loopback::Count(), 2u); // PULSARK_LOOPBACK=1 gives the default two
    // These are lower bounds, one synth plus two loopbacks, because other ports may be listed as
    // well.
    ASSERT_GE(midiOutGetNumDevs(), 3u);
    ASSERT_GE(midiInGetNumDevs(), 2u);

    MidiOutCaps caps;
    ASSERT_EQ(midiOutGetDevCaps(0, &caps), MMSYSERR_NOERROR);
    EXPECT_STREQ(caps.productName, "Quaverbox Synth");
    EXPECT_EQ(caps.technology, MOD_SYNTH);
    EXPECT_NE(caps.support & MIDICAPS_CACHE, 0u); // it reads a preset's samples when asked to

    for (unsigned i = 0; i < 2; ++i) {
        ASSERT_EQ(midiOutGetDevCaps(1 + i, &caps), MMSYSERR_NOERROR);
        EXPECT_EQ(std::string(caps.productName), "Loopback Out " + std::to_string(i + 1));
        EXPECT_EQ(caps.technology, MOD_MIDIPORT);
        EXPECT_NE(caps.support & MIDICAPS_CACHE, 0u);
        MidiInCaps in;
        ASSERT_EQ(midiInGetDevCaps(i, &in), MMSYSERR_NOERROR);
        EXPECT_EQ(std::string(in.productName), "Loopback In " + std::to_string(i + 1));
    }

    // The mapper is asked for by its own special id, outside the range 0 to count - 1.
    ASSERT_EQ(midiOutGetDevCaps(MIDI_MAPPER, &caps), MMSYSERR_NOERROR);
    EXPECT_STREQ(caps.productName, "MIDI Mapper");
    EXPECT_EQ(caps.technology, MOD_MAPPER);

    // The device count is the first id past the end, so it must be refused.
    EXPECT_EQ(midiOutGetDevCaps(midiOutGetNumDevs(), &caps), MMSYSERR_BADDEVICEID);
    MidiInCaps in;
    EXPECT_EQ(midiInGetDevCaps(midiInGetNumDevs(), &in), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(midiOutGetDevCaps(0, nullptr), MMSYSERR_INVALPARAM);
}

// Opening is exclusive per device: a second open of output 1 is refused and leaves the handle
// null, while output 2 still opens. Closing frees the device for a new open, and closing the same
// handle twice is answered with an error.
TEST_F(MmsystemDevices, ADeviceOpensOnceAtATime) {
    HMIDIOUT a = nullptr, b = nullptr;
    ASSERT_EQ(midiOutOpen(&a, 1, nullptr, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutOpen(&b, 1, nullptr, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
    EXPECT_EQ(b, nullptr);
    ASSERT_EQ(midiOutOpen(&b, 2, nullptr, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(a), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(a), MMSYSERR_INVALHANDLE);
    ASSERT_EQ(midiOutOpen(&a, 1, nullptr, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(a), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(b), MMSYSERR_NOERROR);

    HMIDIIN i1 = nullptr, i2 = nullptr;
    ASSERT_EQ(midiInOpen(&i1, 0, nullptr, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(midiInOpen(&i2, 0, nullptr, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
    EXPECT_EQ(midiInClose(i1), MMSYSERR_NOERROR);
}

TEST_F(MmsystemDevices, OpenAnswersForBadArguments) {
    HMIDIOUT out = nullptr;
    EXPECT_EQ(midiOutOpen(&out, 99, nullptr, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
    // The first open has a flag value that names no callback kind; the next asks for a function
    // callback but passes no function.
    EXPECT_EQ(midiOutOpen(&out, 1, nullptr, 0, 0x12345), MMSYSERR_INVALFLAG);
    EXPECT_EQ(midiOutOpen(&out, 1, nullptr, 0, CALLBACK_FUNCTION), MMSYSERR_INVALPARAM);
    EXPECT_EQ(midiOutShortMsg(nullptr, 0x90), MMSYSERR_INVALHANDLE);
    HMIDIIN in = nullptr;
    EXPECT_EQ(midiInOpen(&in, 99, nullptr, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(midiInStart(nullptr), MMSYSERR_INVALHANDLE);
}

// Unplugging does not invalidate an open handle: sends answer MIDIERR_NODEVICE, yet the close
// still succeeds. A new open fails the same way until the loopback is back.
TEST_F(MmsystemDevices, UnpluggedLoopbackAnswersNoDevice) {
    HMIDIOUT out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, 1, nullptr, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    loopback::SetPresent(0, false);
    EXPECT_EQ(midiOutShortMsg(out, 0x403C90), MIDIERR_NODEVICE);
    HMIDIOUT other = nullptr;
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutOpen(&other, 1, nullptr, 0, CALLBACK_NULL), MIDIERR_NODEVICE);
    loopback::SetPresent(0, true);
    ASSERT_EQ(midiOutOpen(&other, 1, nullptr, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutShortMsg(other, 0x403C90), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(other), MMSYSERR_NOERROR);
}

TEST_F(MmsystemDevices, OpenAndCloseAreReportedThroughTheCallback) {
    // Both devices report into one log, so the order of its events is the order of the four calls.
    mmtest::CallbackLog log;
    HMIDIOUT out = nullptr;
    ASSERT_EQ(
        midiOutOpen(&out, 1, mmtest::CallbackLog::Callback, log.Instance(), CALLBACK_FUNCTION),
        MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    HMIDIIN in = nullptr;
    ASSERT_EQ(midiInOpen(&in, 1, mmtest::CallbackLog::Callback, log.Instance(), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    ASSERT_EQ(midiInClose(in), MMSYSERR_NOERROR);
    // Read without waiting: the reports must already be logged when the open and close calls have
    // returned.
    auto events = log.Of(0);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].message, MOM_OPEN);
    EXPECT_EQ(events[1].message, MOM_CLOSE);
    EXPECT_EQ(events[2].message, MIM_OPEN);
    EXPECT_EQ(events[3].message, MIM_CLOSE);
}

// A trailing pair of numbers such as " 14:0" and a number in brackets such as " [14]" are cut, so
// a name stays the same when those numbers change. The 1 in "MIDI 1" stays because it is part of
// the name, and "[A] 3:x" stays because neither part is purely numeric.
TEST(MmsystemDeviceNames, VolatileNumbersAreDropped) {
    struct Case {
        const char* port;
        const char* name;
    } cases[] = {
        {"Midi Through:Midi Through Port-0 14:0", "Midi Through:Midi Through Port-0"},
        {"USB Keys:USB Keys MIDI 1 24:0", "USB Keys:USB Keys MIDI 1"},
        {"a2j:Midi Through [14] (playback): Midi Through Port-0",
         "a2j:Midi Through (playback): Midi Through Port-0"},
        {"peer:in", "peer:in"},
        {"Sampler [A] 3:x", "Sampler [A] 3:x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mm::StableDeviceName(c.port), c.name) << c.port;
    EXPECT_TRUE(mm::IsOwnPort("Quaverbox:out"));
    // A numbered client name such as "Quaverbox-01" must count as ours too.
    EXPECT_TRUE(mm::IsOwnPort("Quaverbox-01:in"));
    EXPECT_FALSE(mm::IsOwnPort("qvbxpeer:in"));
}

} // namespace
