// File > Export Audio: the song in the editor, with its mute state, written by the render
// program; a cancelled or failed export leaves no file behind and says why.
#include "editor/render/export_audio.h"
#include "editor/resources/commands.h"
#include "song/smf_reader.h"
#include "tests/editor/editor_fixture.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <sndfile.h>

#include <cmath>
#include <filesystem>

namespace editor::test {
namespace {

namespace fs = std::filesystem;

// Returns the largest absolute sample over all channels, or -1 when the file cannot be opened, so
// a missing file fails a "greater than" check instead of passing for silence.
float Peak(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return -1;
    // sf_readf_float counts frames, not single samples, so the buffer needs frames times channels:
    // 1000 stereo frames fill 2000 floats.
    std::vector<float> samples(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

class ExportAudio : public EditorTest {
protected:
    void SetUp() override {
        // The base goes first because it makes the folder and the window used below. A failed
        // ASSERT in here also keeps the test body from running.
        EditorTest::SetUp();
        render::SetRenderProgram(QUAVRBOX_PROGRAM);
        ASSERT_EQ(song::OpenSong(Fixture("format1_three_tracks.mid")), 0);
        window->Command(cmd::SongLoaded);
    }
    void TearDown() override {
        render::SetRenderProgram({});
        EditorTest::TearDown();
    }
    std::vector<std::string> AudioFiles() const {
        std::vector<std::string> names;
        // Matches the ending anywhere in the name, so a leftover such as "cancelled.wav.tmp" would
        // be found too.
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().filename().string().find(".wav") != std::string::npos ||
                entry.path().filename().string().find(".ogg") != std::string::npos)
                names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST_F(ExportAudio, WritesTheSongAsPlayWouldWithItsMutedTracks) {
    song::TrackTable& song = song::Song();
    song.songModified = true;
    replies.push_back(BoxReply{kBoxOk, dir + "/song"}); // the extension is added
    window->Command(cmd::ExportAudio);
    EXPECT_EQ(log, std::vector<std::string>{"file:Export Audio"});
    EXPECT_GT(Peak(dir + "/song.wav"), 0.01f);
    EXPECT_TRUE(song.songModified); // exporting is not saving

    for (int i = 0; i < song.usedTracks; ++i)
        song.rows[size_t(i)].muted = 1;
    ASSERT_EQ(render::ExportAudioTo(window.get(), dir + "/muted.ogg"), 0);
    // Peak gives -1 for an unreadable file, which would pass the next check alone; this one proves
    // that the file opened.
    EXPECT_GE(Peak(dir + "/muted.ogg"), 0.0f);
    EXPECT_LT(Peak(dir + "/muted.ogg"), 1e-3f);
}

// Cancelled half way through a longer song, its file already begun.
TEST_F(ExportAudio, ACancelledExportLeavesNoFile) {
    ASSERT_EQ(song::OpenSong(Fixture("../../demo/demo.mid")), 0);
    QTimer cancel;
    // The timer fires while ExportAudioTo is still running, so the export has to keep handling Qt
    // events. The click waits until the progress value is 20 or more, when the work is under way.
    QObject::connect(&cancel, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* progress = qobject_cast<QProgressDialog*>(w);
                progress && progress->isVisible() && progress->value() >= 20)
                if (auto* button = progress->findChild<QPushButton*>())
                    button->click();
    });
    cancel.start(20);
    EXPECT_EQ(render::ExportAudioTo(window.get(), dir + "/cancelled.wav"), 1);
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty log.
    EXPECT_TRUE(log.empty()) << log.front();
    EXPECT_TRUE(AudioFiles().empty()) << AudioFiles().front();
}

TEST_F(ExportAudio, AFailureIsToldAndLeavesNoFile) {
    EXPECT_EQ(render::ExportAudioTo(window.get(), dir + "/no-such-folder/song.wav"), 1);
    ASSERT_EQ(log.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a "begins with" test and a
    // reason may follow the name.
    EXPECT_EQ(log[0].rfind("box:Cannot write " + dir + "/no-such-folder/song.wav", 0), 0u)
        << log[0];
    log.clear();
    EXPECT_EQ(render::ExportAudioTo(window.get(), dir + "/song.mp3"), 1);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_TRUE(AudioFiles().empty()) << AudioFiles().front();
}

} // namespace
} // namespace editor::test
