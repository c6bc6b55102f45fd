// Saves a picture of every dialog of the track operations, track information, song and MIDI
// options, merge, split and replicate, opened with sample values on a small song:
// editing_screenshots DIR.
#include "editor/editing/dialog_samples.h"
#include "song/track_storage.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace editor::editing;

namespace {

void AddTrack(song::TrackIndex row, const char* name, int channel, int program, int firstKey) {
    song::SwitchTrack(row);
    std::strncpy(song::Song()[row].name, name, song::kNameLength);
    // The channel is combined into the status byte with OR, so it must be 0 to 15.
    song::AddRecord(song::MakeRecord(0, uint8_t(0xC0 | channel), uint8_t(program)));
    // Eight notes 120 ticks apart, the last at 840. From key 60 they run 60, 62, 64, 66 and then
    // repeat.
    for (int i = 0; i < 8; ++i)
        song::AddRecord(song::MakeRecord(uint32_t(i * 120), uint8_t(0x90 | channel),
                                         uint8_t(firstKey + (i % 4) * 2), 100, 110));
    song::CommitTrack(false);
}

} // namespace

int main(int argc, char** argv) {
    // Without a display Qt could not start, so it draws offscreen. This has to come before
    // QApplication, which picks its platform when constructed; a platform the user has set is
    // kept.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
        !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(dir);

    song::NewSong();
    AddTrack(0, "Piano", 0, 0, 60);
    AddTrack(1, "Bass", 1, 33, 36);
    AddTrack(2, "Strings", 2, 48, 67);
    // The track information sample shows whichever track is current when it is made, here "Bass".
    song::SwitchTrack(1);

    SongDialogHost host;
    // Called after the song is set up, since the time base is read at once.
    auto dialogs = SampleDialogs(host);
    int failed = 0;
    for (auto& [name, make] : dialogs) {
        std::unique_ptr<QDialog> d = make();
        d->show();
        // Lets the pending show and layout events run before the picture is taken.
        app.processEvents();
        QString path = dir + "/editing_" + name + ".png";
        if (!d->grab().save(path)) {
            // A failed save is counted and the remaining dialogs are still tried; the exit code
            // then becomes 1.
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ++failed;
        }
        d->close();
    }
    song::NewSong();
    return failed ? 1 : 0;
}
