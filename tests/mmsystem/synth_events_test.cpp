// Messages for the synthesiser placed by sample: rendered offline through the same render the
// audio callback uses, each note starts where it was placed, in the order sent.
#include "platform/mmsystem/synth_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <unistd.h>
#include <vector>

using platform::mm::TimedSynthEvents;

namespace {

constexpr double kRate = 44100;

class MmsystemSynthEvents : public ::testing::Test {
protected:
    void SetUp() override {
        const char* font = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
        if (access(font, R_OK) != 0)
            GTEST_SKIP() << "no General MIDI sound font here";
        settings_ = new_fluid_settings();
        fluid_settings_setnum(settings_, "synth.sample-rate", kRate);
        // Without reverb and chorus each note ends before the next one starts.
        fluid_settings_setint(settings_, "synth.reverb.active", 0);
        fluid_settings_setint(settings_, "synth.chorus.active", 0);
        synth_ = new_fluid_synth(settings_);
        ASSERT_NE(fluid_synth_sfload(synth_, font, 1), FLUID_FAILED);
    }
    void TearDown() override {
        if (synth_)
            delete_fluid_synth(synth_);
        if (settings_)
            delete_fluid_settings(settings_);
    }

    // Renders `total` frames in blocks of `block`; the left channel.
    std::vector<float> Render(TimedSynthEvents& events, unsigned total, unsigned block) {
        std::vector<float> left(total), right(total);
        for (unsigned at = 0; at < total; at += block)
            events.Render(synth_, at, std::min(block, total - at), left.data() + at,
                          right.data() + at);
        return left;
    }

    // The first sample from `from` on that is not silence.
    static size_t Onset(const std::vector<float>& audio, size_t from) {
        while (from < audio.size() && std::abs(audio[from]) < 1e-3f)
            ++from;
        return from;
    }

    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
};

TEST_F(MmsystemSynthEvents, NotesStartAtTheirSampleWhateverTheBlock) {
    const uint64_t places[] = {1000, 21333, 41700, 62011};
    for (unsigned block : {64u, 256u, 1024u}) {
        TimedSynthEvents events;
        for (uint64_t place : places) {
            ASSERT_TRUE(events.Push(place, 0x7F2A99)); // a closed hi-hat on the drum channel
            ASSERT_TRUE(events.Push(place + 200, 0x002A99));
        }
        std::vector<float> audio = Render(events, 84000, block);
        std::vector<long> delays;
        for (uint64_t place : places) {
            size_t onset = Onset(audio, size_t(place) - 500);
            ASSERT_GE(onset, place) << "sound before its place, block " << block;
            delays.push_back(long(onset - place));
        }
        // The sound's own attack is the same every time; FluidSynth adds at most its step of 64
        // samples, the finest placement it offers.
        auto [least, most] = std::minmax_element(delays.begin(), delays.end());
        EXPECT_LT(*most - *least, 64) << "block " << block;
        EXPECT_LT(*most, 64 + 128) << "block " << block;
        EXPECT_TRUE(events.Empty());
    }
}

TEST_F(MmsystemSynthEvents, LateMessagesPlayAtOnceAndLaterOnesWait) {
    TimedSynthEvents events;
    std::vector<float> left(512), right(512);
    events.Render(synth_, 0, 512, left.data(), right.data()); // now at sample 512
    ASSERT_TRUE(events.Push(100, 0x7F2599));                  // already past: at once
    ASSERT_TRUE(events.Push(5000, 0x002599));                 // a later block's
    events.Render(synth_, 512, 512, left.data(), right.data());
    EXPECT_FALSE(events.Empty()) << "the later message still waits";
    EXPECT_LT(Onset(left, 0), 64u + 128u) << "at the start of the block, after the attack";
    const std::vector<uint8_t> reset = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    ASSERT_TRUE(events.PushSysEx(6000, reset.data(), reset.size()));
    for (uint64_t at = 1024; at < 8192; at += 512)
        events.Render(synth_, at, 512, left.data(), right.data());
    EXPECT_TRUE(events.Empty());
}

} // namespace
