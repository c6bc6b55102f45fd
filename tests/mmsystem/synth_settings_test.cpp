// The built-in synthesiser's settings in quavrbox.ini: defaults, what is written reads back, and
// the synthesiser plays by them.
#include "platform/mmsystem.h"
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace platform;

namespace {

class SynthSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("qvbx-synth-settings-" + std::to_string(getpid()));
        // A death test's child ends without TearDown, and a later process may get its number:
        // what it left is no part of this test.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        setenv("QUAVERBOX_WINDIR", dir_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    void WriteIni(const std::string& text) { std::ofstream(dir_ / "quavrbox.ini") << text; }

    std::filesystem::path dir_;
};

TEST_F(SynthSettingsTest, DefaultsThenWhatIsWrittenReadsBack) {
    synth::SynthSettings s = synth::ReadSynthSettings();
    EXPECT_TRUE(s.soundFont.empty());
    EXPECT_DOUBLE_EQ(s.gain, 0.6);
    EXPECT_TRUE(s.reverb && s.chorus);
    EXPECT_TRUE(s.audioDriver.empty());

    s = {"/fonts/My Font.sf2", 1.25, false, true, "alsa"};
    ASSERT_TRUE(synth::WriteSynthSettings(s));
    const synth::SynthSettings back = synth::ReadSynthSettings();
    EXPECT_EQ(back.soundFont, s.soundFont);
    EXPECT_DOUBLE_EQ(back.gain, 1.25);
    EXPECT_FALSE(back.reverb);
    EXPECT_TRUE(back.chorus);
    EXPECT_EQ(back.audioDriver, "alsa");

    // Out of range or unreadable gains fall back within bounds.
    WriteIni("[Synth]\nGain=99\n");
    EXPECT_DOUBLE_EQ(synth::ReadSynthSettings().gain, synth::kMaxGain);
    WriteIni("[Synth]\nGain=loud\n");
    EXPECT_DOUBLE_EQ(synth::ReadSynthSettings().gain, 0.6);
}

// The synthesiser loads once per process: each case in a child of its own.
TEST_F(SynthSettingsTest, TheSynthesiserPlaysByTheSettings) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* gain : {"0", "1.2"}) {
        WriteIni(std::string("[Synth]\nGain=") + gain + "\nReverb=0\nChorus=0\n");
        const bool silent = std::string(gain) == "0";
        EXPECT_EXIT(
            {
                setenv("QVBX_SYNTH_AUDIO", "none", 1);
                HMIDIOUT out = nullptr;
                if (midiOutOpen(&out, 0, nullptr, 0, CALLBACK_NULL) != MMSYSERR_NOERROR)
                    std::exit(2);
                midiOutShortMsg(out, 0x643C90);
                std::vector<float> frames;
                synth::RenderOffline(4800, &frames);
                float peak = 0;
                for (float f : frames)
                    peak = std::max(peak, std::fabs(f));
                std::exit((silent ? peak < 1e-4f : peak > 0.01f) ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << "Gain=" << gain;
    }
}

} // namespace
