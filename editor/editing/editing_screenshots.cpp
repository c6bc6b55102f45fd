// Saves a picture of every dialog of the track operations, track information, song and MIDI
// options, merge, split and replicate, opened with sample values on a small song:
// editing_screenshots DIR.
#include "editor/editing/merge_split_dialogs.h"
#include "editor/editing/song_dialogs_ui.h"
#include "editor/editing/track_info_dialog.h"
#include "editor/editing/track_ops_dialogs.h"
#include "song/track_storage.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

using namespace editor::editing;

namespace {

void AddTrack(song::TrackIndex row, const char* name, int channel, int program, int firstKey) {
    song::SwitchTrack(row);
    std::strncpy(song::Song()[row].name, name, song::kNameLength);
    song::AddRecord(song::MakeRecord(0, uint8_t(0xC0 | channel), uint8_t(program)));
    for (int i = 0; i < 8; ++i)
        song::AddRecord(song::MakeRecord(uint32_t(i * 120), uint8_t(0x90 | channel),
                                         uint8_t(firstKey + (i % 4) * 2), 100, 110));
    song::CommitTrack(false);
}

} // namespace

int main(int argc, char** argv) {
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
    song::SwitchTrack(1);

    song::TrackTable& s = song::Song();
    SongDialogHost host;
    DisplayOptions display;
    std::pair<const char*, std::function<std::unique_ptr<QDialog>()>> dialogs[] = {
        {"ChangeChannel", [] { return std::make_unique<ChangeChannelDialog>(nullptr, 3, 5, 10); }},
        {"FilterEvents", [] { return std::make_unique<FilterEventsDialog>(nullptr, 0x0202); }},
        {"FilterChannel", [] { return std::make_unique<FilterChannelDialog>(nullptr, 1, 16); }},
        {"Transpose", [&] { return std::make_unique<TransposeDialog>(nullptr, true, 0, 2, 8); }},
        {"Quantise", [&] { return std::make_unique<QuantizeDialog>(nullptr, 1, 60, s.timebase); }},
        {"Transform", [] { return std::make_unique<TransformDialog>(nullptr, 2, 7, 10, 3, 2); }},
        {"DeleteSection",
         [&] { return std::make_unique<ClearSectionDialog>(nullptr, 120, 480, s.timebase); }},
        {"TrackInfo",
         [&] { return std::make_unique<TrackInfoDialog>(nullptr, 1, s[1], s.timebase, display); }},
        {"SongKey", [] { return std::make_unique<SongKeyDialog>(nullptr, 8, 1); }},
        {"TimeBase", [&] { return std::make_unique<TimeBaseDialog>(nullptr, s.timebase); }},
        {"RecordFilter",
         [] {
             return std::make_unique<RecordFilterDialog>(nullptr, RecordFilterValues{0x40, 0});
         }},
        {"Metronome",
         [&] { return std::make_unique<MetronomeDialog>(nullptr, MetronomeValues{}, 0, host); }},
        {"Advanced", [] { return std::make_unique<AdvancedDialog>(nullptr, AdvancedValues{}, 2); }},
        {"MergeTrack", [] { return std::make_unique<MergeDialog>(nullptr, 2, 1); }},
        {"SplitTrack", [] { return std::make_unique<SplitDialog>(nullptr, 3, 60, 0); }},
        {"Replicate",
         [&] { return std::make_unique<ReplicateDialog>(nullptr, 0, 480, 960, 2, s.timebase); }},
    };
    int failed = 0;
    for (auto& [name, make] : dialogs) {
        std::unique_ptr<QDialog> d = make();
        d->show();
        app.processEvents();
        QString path = dir + "/editing_" + name + ".png";
        if (!d->grab().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ++failed;
        }
        d->close();
    }
    song::NewSong();
    return failed ? 1 : 0;
}
