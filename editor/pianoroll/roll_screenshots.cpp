// `pianoroll_screenshots DIR [song]`: the piano roll on the song's melody track and the Audition
// Patches window after the song has played for a while, saved as pictures into DIR.
#include "editor/audition/audition_patches_window.h"
#include "editor/base/settings.h"
#include "editor/base/transport_state.h"
#include "editor/pianoroll/piano_roll_window.h"
#include "editor/resources/commands.h"
#include "editor/shell/main_window.h"
#include "editor/shell/startup.h"
#include "platform/qt/screenshot_mode.h"
#include "pulsark/client.h"
#include "song/track_table.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdlib>
#include <cstring>

namespace {

using namespace editor;

void Wait(int ms) {
    QElapsedTimer t;
    t.start();
    do
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    while (t.elapsed() < ms);
}

void Grab(QWidget* w, const QString& dir, const QString& name) {
    w->show();
    Wait(50);
    w->grab().save(dir + "/quavrbox-" + name + ".png");
}

} // namespace

int main(int argc, char** argv) {
    // The song plays for the pictures, silently.
    ::setenv("QVBX_SYNTH_AUDIO", "none", 0);
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    args.prepend("--screenshots");
    const QString dir = platform::qt::TakeScreenshotArguments(args, "pianoroll").value_or(".");
    const std::string songName =
        args.isEmpty() ? std::string("demo/demo.mid") : args.first().toStdString();
    AnswerBoxesUnattended("pianoroll_screenshots");
    EditorServices services;
    QDir().mkpath(dir);

    MainWindow window;
    if (LoadSettings(true))
        return 1;
    Settings().soundIt = 0;
    window.show();
    window.OpenFromCommandLine(songName);
    // The track named "Melody", else the first after the song's own.
    const song::TrackTable& song = song::Song();
    int track = song.usedTracks > 1 ? 1 : 0;
    for (int i = 0; i < song.usedTracks; ++i)
        if (std::strcmp(song.rows[size_t(i)].name, "Melody") == 0)
            track = i;
    window.Command(cmd::TrackListNotify, track);

    window.Command(cmd::PianoRoll);
    if (QWidget* roll = window.View(2)) {
        roll->resize(720, roll->height());
        Grab(roll, dir, "piano-roll");
        Settings().velocity = 1;
        roll->resize(720, roll->height() + 40);
        Grab(roll, dir, "piano-roll-velocity");
        Settings().velocity = 0;
    }

    // Playing for a moment fills in the programs the song uses.
    window.Command(cmd::AuditionPatches);
    window.Command(cmd::Play);
    Wait(1500);
    if (Transport().playing)
        window.Command(cmd::Stop);
    Wait(100);
    if (QWidget* patches = window.View(3))
        Grab(patches, dir, "audition-patches");
    pulsark::Client().Exit();
    return 0;
}
