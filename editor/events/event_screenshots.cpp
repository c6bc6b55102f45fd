// Saves a picture of the event list on the demo song and of every event dialog, opened on
// sample events: event_screenshots DIR SONG.
#include "editor/events/event_dialogs.h"
#include "editor/events/event_list_window.h"
#include "editor/resources/commands.h"
#include "editor/shell/main_window.h"
#include "editor/shell/startup.h"
#include "song/smf_reader.h"
#include "song/track_storage.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <unistd.h>

using namespace editor;
using namespace editor::events;

namespace {

// Counts the pictures that could not be made; it decides the exit code at the end, so one failure
// does not stop the rest of the run.
int failed = 0;

// Shows the widget, lets it settle and writes what it draws to path. A file that cannot be written
// is reported and counted.
void Save(QWidget* w, const QString& path) {
    w->show();
    // One pass may post further layout and paint events, so a few passes run before the picture is
    // taken.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    if (!w->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ++failed;
    }
}

// Puts the bytes into the song's event heap and their handle into the record's value. If the
// allocation fails, the record comes back with a zero handle and no bytes are copied.
song::EventRecord WithData(song::EventRecord r, const char* bytes, size_t size) {
    song::EventDataHeap& heap = song::Expanded().heap;
    r.value = heap.Allocate(size);
    if (r.value)
        std::memcpy(heap.Lock(r.value), bytes, size);
    return r;
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform when QApplication is built, so this must come first. Without a display
    // the run draws offscreen, unless the caller has already chosen a platform.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
        !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Settings of its own, so that a run leaves the user's alone.
    const std::filesystem::path settings =
        std::filesystem::temp_directory_path() / ("qvbx-event-shots-" + std::to_string(::getpid()));
    std::filesystem::create_directories(settings);
    setenv("QUAVERBOX_WINDIR", settings.c_str(), 1);
    QApplication app(argc, argv);
    EditorServices services;
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(dir);

    // Held by pointer so that the window can be destroyed before its settings directory is
    // removed.
    auto window = std::make_unique<MainWindow>();
    // The song is optional: without one, or when it does not open, the list is pictured on the
    // song already in memory.
    if (argc > 2 && song::OpenSong(std::filesystem::absolute(argv[2]).string()) == 0)
        window->Command(cmd::SongLoaded);
    // Index 1 is a valid track only when more than one track is in use.
    if (song::Song().usedTracks > 1)
        window->Command(cmd::TrackListNotify, 1);
    window->Command(cmd::EventList);
    if (QWidget* list = window->View(1))
        Save(list, dir + "/events_event_list.png");
    else
        ++failed;

    const EventTexts texts = CurrentTexts();
    song::EventDataHeap& heap = song::Expanded().heap;
    // The bytes include a zero, so the length is passed explicitly below: 10, without the
    // literal's own terminator.
    const char sysex[] = "\x41\x10\x42\x12\x40\x00\x7F\x00\x41\xF7";
    // The note's stored 239 stands for 240 ticks, as durations are kept one less. Tempo 12000 is
    // 120.00 beats per minute in hundredths. The wheel's 0 and 80 give 80 * 128 = 10240, which is
    // 2048 above the centre, 8192. The text's length of 9 counts its closing zero.
    std::vector<std::pair<const char*, song::EventRecord>> samples = {
        {"note_on", song::MakeRecord(480, 0x93, 64, 100, 239)},
        {"tempo", song::MakeRecord(0, song::kTempoRecord, 0, 0, 12000)},
        {"time_signature", song::MakeRecord(0, song::kTimeSignatureRecord, 6, 3)},
        {"key_pressure", song::MakeRecord(960, 0xA3, 64, 40)},
        {"control_change", song::MakeRecord(0, 0xB3, 7, 100)},
        {"program_change", song::MakeRecord(0, 0xC3, 33)},
        {"channel_pressure", song::MakeRecord(120, 0xD3, 50)},
        {"pitch_wheel", song::MakeRecord(240, 0xE3, 0, 80)},
        {"text", WithData(song::MakeRecord(0, song::kTextRecord, 5), "la la la", 9)},
        {"sysex", WithData(song::MakeRecord(0, song::kSysExRecord, 0xF0), sysex, 10)},
    };
    for (auto& [name, record] : samples) {
        std::unique_ptr<QDialog> d;
        // Text and System Exclusive records keep their bytes outside the record, so their dialogs
        // also need the heap that holds them.
        if (record.status == song::kTextRecord)
            d = std::make_unique<TextEventDialog>(nullptr, record, heap, texts.timebase);
        else if (record.status == song::kSysExRecord)
            d = std::make_unique<SysExEventDialog>(nullptr, record, heap, texts.timebase);
        else
            d = std::make_unique<EventDialog>(nullptr, record, texts);
        Save(d.get(), dir + "/events_edit_" + name + ".png");
        d->close();
    }
    // Functions rather than finished dialogs, so that each dialog exists only while its own
    // picture is taken. The loop below takes ownership of what they return.
    const std::vector<std::pair<const char*, std::function<QDialog*()>>> others = {
        {"insert_type",
         [] { return new EventTypeDialog(nullptr, EventTypeDialog::Insert, 3009, false); }},
        {"search_type",
         [] { return new EventTypeDialog(nullptr, EventTypeDialog::Search, 3012, true); }},
        {"duration",
         [&] {
             return new LengthDialog(nullptr, "Duration", "Duration", "&Note Duration:", 120,
                                     texts.timebase);
         }},
        {"rest_length",
         [&] {
             return new LengthDialog(nullptr, "RestLength", "Rest Length", "&Rest Length:", 60,
                                     texts.timebase);
         }},
    };
    for (const auto& [name, make] : others) {
        std::unique_ptr<QDialog> d(make());
        Save(d.get(), dir + "/events_" + name + ".png");
        d->close();
    }
    window.reset();
    // With an error code the removal does not throw, so leftover temporary files cannot change the
    // result.
    std::error_code ec;
    std::filesystem::remove_all(settings, ec);
    return failed ? 1 : 0;
}
