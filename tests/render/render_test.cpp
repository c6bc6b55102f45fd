// Rendering songs to audio files with `quavrbox --render`: the same song gives the same samples,
// every note sounds at its exact time on the tempo map, the mute state is kept, and a failure
// says why and leaves no file behind (nor changes the one that was there).
#include "tests/support/midi_bytes.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using qvbx_test::PutQuantity;

constexpr uint32_t kTimebase = 96;
// Tempo changes (tick, microseconds per quarter) that put notes between the synthesiser's steps.
const std::vector<std::pair<uint32_t, uint32_t>> kTempi = {
    {0, 500000}, {4 * kTimebase, 437500}, {9 * kTimebase, 651000}};
// Notes far enough apart for each to start in near silence.
const std::vector<uint32_t> kNoteTicks = {0,          2 * 96 + 37, 4 * 96 + 11,  6 * 96 + 61,
                                          8 * 96 + 5, 9 * 96 + 43, 11 * 96 + 80, 13 * 96 + 1};

double ExactMicros(uint32_t tick) {
    double us = 0;
    uint32_t at = 0, tempo = kTempi[0].second;
    for (const auto& [change, next] : kTempi) {
        if (change >= tick)
            break;
        us += double(change - at) * tempo / kTimebase;
        at = change;
        tempo = next;
    }
    return us + double(tick - at) * tempo / kTimebase;
}

Bytes Chunk(const Bytes& track) {
    Bytes out = {'M',
                 'T',
                 'r',
                 'k',
                 uint8_t(track.size() >> 24),
                 uint8_t(track.size() >> 16),
                 uint8_t(track.size() >> 8),
                 uint8_t(track.size())};
    out.insert(out.end(), track.begin(), track.end());
    return out;
}

// A tempo track and one track of claves, a short sound that starts at once, without reverb or
// chorus: each note begins in silence.
Bytes TestSong() {
    Bytes tempo, notes = {0x00, 0xB9, 91, 0, 0x00, 0xB9, 93, 0};
    uint32_t last = 0;
    for (const auto& [tick, us] : kTempi) {
        PutQuantity(tempo, tick - last);
        tempo.insert(tempo.end(),
                     {0xFF, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)});
        last = tick;
    }
    tempo.insert(tempo.end(), {0x00, 0xFF, 0x2F, 0x00});
    last = 0;
    for (uint32_t tick : kNoteTicks) {
        PutQuantity(notes, tick - last);
        notes.insert(notes.end(), {0x99, 75, 120});
        PutQuantity(notes, 12);
        notes.insert(notes.end(), {0x89, 75, 0});
        last = tick + 12;
    }
    notes.insert(notes.end(), {0x00, 0xFF, 0x2F, 0x00});
    Bytes song = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, kTimebase};
    for (const Bytes* t : {&tempo, &notes}) {
        const Bytes chunk = Chunk(*t);
        song.insert(song.end(), chunk.begin(), chunk.end());
    }
    return song;
}

struct Outcome {
    int code = -1;
    std::string output;
};

Outcome Render(const std::string& song, const std::string& out, const std::string& options = "") {
    const std::string command = std::string(QUAVRBOX_PROGRAM) + " --render '" + song + "' '" + out +
                                "' " + options + " 2>&1 </dev/null";
    Outcome run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        run.output += buffer;
    const int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

struct Audio {
    int rate = 0;
    std::vector<float> left; // the first channel
};

Audio ReadAudio(const std::string& path) {
    Audio audio;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return audio;
    std::vector<float> frames(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    audio.rate = info.samplerate;
    for (size_t i = 0; i < frames.size(); i += size_t(info.channels))
        audio.left.push_back(frames[i]);
    return audio;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

#define ASSERT_RENDERS(...)                                                                        \
    do {                                                                                           \
        const Outcome run = Render(__VA_ARGS__);                                                   \
        ASSERT_EQ(run.code, 0) << run.output;                                                      \
    } while (0)

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("render-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        song_ = (dir_ / "song.mid").string();
        const Bytes bytes = TestSong();
        std::ofstream(song_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    // Whatever is in the folder besides the song.
    std::vector<std::string> Left() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            if (entry.path().filename() != "song.mid")
                names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path dir_;
    std::string song_;
};

TEST_F(RenderTest, TheSameSongGivesTheSameSamplesInEveryFormat) {
    for (const char* name : {"a.wav", "a.flac", "a.ogg"}) {
        SCOPED_TRACE(name);
        const std::string first = Path(std::string("1-") + name),
                          second = Path(std::string("2-") + name);
        ASSERT_RENDERS(song_, first);
        ASSERT_RENDERS(song_, second);
        const Audio audio = ReadAudio(first);
        // (An Ogg stream has a serial number of its own each time: the samples are compared.)
        EXPECT_TRUE(audio.left == ReadAudio(second).left);
        ASSERT_EQ(audio.rate, 44100);
        // The whole song, then a release tail that ends in silence, bounded.
        const double seconds = double(audio.left.size()) / audio.rate;
        EXPECT_GT(seconds, ExactMicros(kNoteTicks.back() + 12) / 1e6);
        EXPECT_LT(seconds, ExactMicros(kNoteTicks.back()) / 1e6 + 11);
        EXPECT_LT(std::fabs(audio.left.back()), 1e-3);
    }
}

// FluidSynth starts a voice at its next step of 64 samples (1.45 ms at 44.1 kHz), so a note
// sounds up to that much after its exact time, and never before it. Each note is found where the
// claves pass a threshold far above the previous note's tail; that is a few samples into their
// attack, as far in as for the first note, which starts at sample 0.
TEST_F(RenderTest, EveryNoteStartsAtItsTimeOnTheTempoMap) {
    for (int rate : {44100, 48000}) {
        SCOPED_TRACE(rate);
        const std::string out = Path("onsets.wav");
        ASSERT_RENDERS(song_, out, "--float --rate=" + std::to_string(rate));
        const Audio audio = ReadAudio(out);
        ASSERT_EQ(audio.rate, rate);
        auto crossing = [&audio](double from) {
            size_t at = size_t(std::max(0.0, from));
            while (at < audio.left.size() && std::fabs(audio.left[at]) < 0.01f)
                ++at;
            return at;
        };
        const size_t attack = crossing(0);
        ASSERT_LT(attack, 200u);
        double worst = 0;
        for (uint32_t tick : kNoteTicks) {
            const double exact = ExactMicros(tick) * rate / 1e6;
            const size_t found = crossing(exact - 0.002 * rate);
            ASSERT_LT(found, audio.left.size()) << "no sound for the note at tick " << tick;
            const double late = double(found - attack) - exact;
            worst = std::max(worst, late);
            EXPECT_GT(late, -1.0) << "note at tick " << tick << " is early";
            EXPECT_LT(late, 64 + 1) << "note at tick " << tick << " is late";
        }
        std::printf("%d Hz: %zu notes, latest %.1f samples (%.3f ms) after its exact time\n", rate,
                    kNoteTicks.size(), worst, worst * 1000 / rate);
    }
}

TEST_F(RenderTest, AMutedTrackIsNotHeard) {
    const std::string out = Path("muted.wav");
    ASSERT_RENDERS(song_, out, "--muted=1");
    const Audio audio = ReadAudio(out);
    ASSERT_FALSE(audio.left.empty());
    float peak = 0;
    for (float s : audio.left)
        peak = std::max(peak, std::fabs(s));
    EXPECT_LT(peak, 1e-3f); // the claves reach 0.4
}

TEST_F(RenderTest, AFailureSaysWhyAndLeavesTheOldFileAsItWas) {
    const std::string fixtures =
        std::string(std::getenv("QVBX_SOURCE_DIR") ? std::getenv("QVBX_SOURCE_DIR")
                                                   : QVBX_DEFAULT_SOURCE_DIR) +
        "/tests/fixtures/";
    struct Case {
        std::string song, out, says;
    };
    const Case cases[] = {
        {fixtures + "refused_smpte.mid", Path("old.wav"), "cannot load"},
        {fixtures + "refused_empty.mid", Path("old.wav"), ""},
        {Path("missing.mid"), Path("old.wav"), ""},
        {song_, Path("old.mp3"), "Cannot tell the audio format"},
        {song_, Path("no-such-folder/out.wav"), "Cannot write"},
        {song_, Path("folder.wav"), "Cannot write"}, // a folder in the file's place
    };
    fs::create_directories(Path("folder.wav"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.song + " -> " + c.out);
        for (const char* old : {"old.wav", "old.mp3"})
            std::ofstream(Path(old)) << "the file as it was";
        const Outcome run = Render(c.song, c.out);
        EXPECT_NE(run.code, 0);
        // One line, from the program, saying why.
        ASSERT_FALSE(run.output.empty());
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
        EXPECT_EQ(run.output.rfind("quavrbox: ", 0), 0u) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_EQ(ReadAll(Path("old.wav")), "the file as it was");
        std::vector<std::string> left = Left();
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"folder.wav", "old.mp3", "old.wav"}));
    }
}

} // namespace
