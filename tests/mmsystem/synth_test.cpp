#include "platform/mmsystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <unistd.h>

using namespace platform;

namespace {

double Rms(const std::vector<float>& samples) {
    double sum = 0;
    for (float s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / samples.size());
}

TEST(MmsystemSynth, NoteOnMakesSoundAndTheMapperSharesTheSynth) {
    setenv("QVBX_SYNTH_AUDIO", "none", 1); // render here instead of to a sound server
    HMIDIOUT synth = nullptr, mapper = nullptr, again = nullptr;
    ASSERT_EQ(midiOutOpen(&synth, 0, nullptr, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutOpen(&mapper, MIDI_MAPPER, nullptr, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutOpen(&again, 0, nullptr, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);

    std::vector<float> frames;
    ASSERT_TRUE(synth::RenderOffline(4800, &frames));
    EXPECT_LT(Rms(frames), 1e-5);

    // GM reset as a long message, a program, then a note through the Mapper.
    uint8_t gmOn[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    MidiHeader header;
    header.data = gmOn;
    header.bufferLength = sizeof gmOn;
    ASSERT_EQ(midiOutPrepareHeader(synth, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutLongMsg(synth, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutShortMsg(synth, 0x0000C0), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutShortMsg(mapper, 0x643C90), MMSYSERR_NOERROR);
    ASSERT_TRUE(synth::RenderOffline(4800, &frames));
    double loud = Rms(frames);
    EXPECT_GT(loud, 0.01);

    // Reset silences it (after the release tail), and waits for the long message to be done.
    ASSERT_EQ(midiOutReset(synth), MMSYSERR_NOERROR);
    for (int i = 0; i < 20; ++i)
        synth::RenderOffline(4800, &frames);
    EXPECT_LT(Rms(frames), loud / 100);

    std::vector<uint16_t> patches(128, 0);
    EXPECT_EQ(midiOutCachePatches(synth, 0, patches.data(), MIDI_CACHE_BESTFIT),
              MMSYSERR_NOTSUPPORTED);
    EXPECT_EQ(midiOutClose(mapper), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutUnprepareHeader(synth, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(synth), MMSYSERR_NOERROR);
}

} // namespace

namespace {

// The synthesiser loads once per process: this runs in a child of its own.
TEST(MmsystemSynthDeathTest, WithoutASoundFontTheMapperReportsItsSetup) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("QVBX_SOUNDFONT", "/nonexistent/none.sf2", 1);
            setenv("QVBX_SYNTH_AUDIO", "none", 1);
            HMIDIOUT out = nullptr;
            bool mapper =
                midiOutOpen(&out, MIDI_MAPPER, nullptr, 0, CALLBACK_NULL) == MIDIERR_NOMAP;
            bool synth = midiOutOpen(&out, 0, nullptr, 0, CALLBACK_NULL) == MIDIERR_NODEVICE;
            HMIDIOUT again = nullptr; // a failed open leaves the device free to try again
            bool retry = midiOutOpen(&again, 0, nullptr, 0, CALLBACK_NULL) == MIDIERR_NODEVICE;
            std::exit(mapper && synth && retry ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

namespace {

// A machine with no sound server: the synthesiser still has to keep up with a song sent in real
// time, or its voices run out and every later note is refused with a warning.
TEST(MmsystemSynthDeathTest, WithoutAnAudioDriverItStillKeepsUpInRealTime) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("QVBX_SYNTH_AUDIO", "no-such-driver", 1);
            HMIDIOUT out = nullptr;
            if (midiOutOpen(&out, 0, nullptr, 0, CALLBACK_NULL) != MMSYSERR_NOERROR)
                std::exit(2);
            std::vector<float> frames; // the rendering is not left to the caller
            if (synth::RenderOffline(64, &frames))
                std::exit(3);
            for (int i = 0; i < 1500; ++i) {
                const uint32_t key = 36u + uint32_t(i % 48);
                midiOutShortMsg(out, 0x640090u | key << 8);
                usleep(1000);
                midiOutShortMsg(out, 0x000090u | key << 8);
            }
            midiOutClose(out);
            std::fputs("kept up", stderr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^kept up$");
}

} // namespace
