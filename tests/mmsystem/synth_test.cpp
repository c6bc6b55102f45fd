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

// In a child process: the synthesiser opened with the audio driver named, or exit code 2.
HMIDIOUT OpenInChild(const char* audio) {
    setenv("QVBX_SYNTH_AUDIO", audio, 1);
    HMIDIOUT out = nullptr;
    if (midiOutOpen(&out, 0, nullptr, 0, CALLBACK_NULL) != MMSYSERR_NOERROR)
        std::exit(2);
    return out;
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

    EXPECT_EQ(midiOutClose(mapper), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutUnprepareHeader(synth, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(synth), MMSYSERR_NOERROR);
}

} // namespace

namespace {

// Caching reads presets ahead of play: what the font has stays asked for, what it lacks is
// cleared (best fit) or refuses the lot (all), and a missing drum kit plays the standard one.
TEST(MmsystemSynth, CachesThePresetsTheFontHas) {
    setenv("QVBX_SYNTH_AUDIO", "none", 1);
    HMIDIOUT synth = nullptr;
    ASSERT_EQ(midiOutOpen(&synth, 0, nullptr, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    constexpr uint16_t kChannel1 = 0x0001, kDrums = 0x0200;
    struct Case {
        const char* what;
        bool drums;
        unsigned bank;
        unsigned flags;
        std::vector<std::pair<unsigned, uint16_t>> asked, answer; // word, bits
        MMRESULT result;
    };
    const Case cases[] = {
        {"programs of bank 0, a kit and a kit the font lacks",
         false,
         0,
         MIDI_CACHE_BESTFIT,
         {{48, kChannel1}, {0, kDrums}, {20, kDrums | kChannel1}},
         {{48, kChannel1}, {0, kDrums}, {20, kDrums | kChannel1}},
         MMSYSERR_NOERROR},
        {"a bank the font lacks: best fit keeps only the kit",
         false,
         99,
         MIDI_CACHE_BESTFIT,
         {{5, kChannel1 | kDrums}},
         {{5, kDrums}},
         MMSYSERR_NOERROR},
        {"a bank the font lacks: all or nothing",
         false,
         99,
         MIDI_CACHE_ALL,
         {{5, kChannel1}, {6, kDrums}},
         {},
         MMSYSERR_NOMEM},
        {"drum keys of the standard kit",
         true,
         0,
         MIDI_CACHE_BESTFIT,
         {{36, kDrums}, {60, kChannel1}},
         {{36, kDrums}, {60, kChannel1}},
         MMSYSERR_NOERROR},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> words(128, 0), expected(128, 0);
        for (auto [n, bits] : c.asked)
            words[n] = bits;
        for (auto [n, bits] : c.answer)
            expected[n] = bits;
        const MMRESULT result = c.drums
                                    ? midiOutCacheDrumPatches(synth, c.bank, words.data(), c.flags)
                                    : midiOutCachePatches(synth, c.bank, words.data(), c.flags);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(words, expected) << c.what;
    }

    // What a run asked for is held until a later run asks for something else, or it is let go.
    auto held = [&](unsigned program) {
        std::vector<uint16_t> words(128, 0);
        midiOutCachePatches(synth, 0, words.data(), MIDI_CACHE_QUERY);
        return words[program];
    };
    std::vector<uint16_t> words(128, 0);
    words[48] = kChannel1;
    ASSERT_EQ(midiOutCachePatches(synth, 0, words.data(), MIDI_CACHE_BESTFIT), MMSYSERR_NOERROR);
    EXPECT_EQ(held(48), uint16_t(~kDrums));
    words[48] = 0;
    words[24] = kChannel1;
    ASSERT_EQ(midiOutCachePatches(synth, 0, words.data(), MIDI_CACHE_BESTFIT), MMSYSERR_NOERROR);
    EXPECT_EQ(held(48), 0);
    EXPECT_EQ(held(24), uint16_t(~kDrums));
    ASSERT_EQ(midiOutCachePatches(synth, 0, words.data(), MIDI_UNCACHE), MMSYSERR_NOERROR);
    EXPECT_EQ(held(24), 0);

    // A cached program plays.
    EXPECT_EQ(midiOutShortMsg(synth, 0x0030C0), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutShortMsg(synth, 0x643C90), MMSYSERR_NOERROR);
    std::vector<float> frames;
    ASSERT_TRUE(synth::RenderOffline(4800, &frames));
    EXPECT_GT(Rms(frames), 0.001);
    EXPECT_EQ(midiOutClose(synth), MMSYSERR_NOERROR);
}

} // namespace

namespace {

// The open does not wait for the sound font to load: a note sent at once waits for it and
// sounds. A file that only looks like a sound font opens, then fails every send instead of
// hanging or crashing. Each case loads in a child of its own.
TEST(MmsystemSynthDeathTest, TheFontLoadsBehindTheOpen) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            HMIDIOUT out = OpenInChild("none");
            if (midiOutShortMsg(out, 0x643C90) != MMSYSERR_NOERROR)
                std::exit(3);
            synth::WaitLoaded();
            if (synth::Loading())
                std::exit(4);
            std::vector<float> frames;
            synth::RenderOffline(4800, &frames);
            std::exit(Rms(frames) > 0.01 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    // The head of a real font: its header passes, its presets do not.
    char path[] = "/tmp/qvbx-cut-font-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* whole = std::fopen(synth::DefaultSoundFont().c_str(), "rb");
    ASSERT_NE(whole, nullptr);
    char head[4096];
    const size_t got = std::fread(head, 1, sizeof head, whole);
    std::fclose(whole);
    ASSERT_EQ(write(fd, head, got), ssize_t(got));
    close(fd);
    EXPECT_FALSE(synth::CanLoadSoundFont(path));
    EXPECT_EXIT(
        {
            setenv("QVBX_SOUNDFONT", path, 1);
            HMIDIOUT out = OpenInChild("none");
            const bool refused = midiOutShortMsg(out, 0x643C90) == MIDIERR_NODEVICE;
            midiOutClose(out);
            HMIDIOUT again = nullptr;
            const bool closed =
                midiOutOpen(&again, 0, nullptr, 0, CALLBACK_NULL) == MIDIERR_NODEVICE;
            std::exit(refused && closed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    unlink(path);
}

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
            HMIDIOUT out = OpenInChild("no-such-driver");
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
