// The event list on a track of 8 000 records: opening it up to its first painted page, and
// paging down through it (the selection moved a page, the list repainted). Lines are drawn on
// demand, so neither should depend on the track's length; the first paint should take well
// under 100 ms.
#include "editor/events/event_list_window.h"
#include "editor/resources/commands.h"
#include "editor/shell/main_window.h"
#include "editor/shell/startup.h"
#include "song/track_storage.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include <unistd.h>

namespace {

using namespace editor;

MainWindow* mainWindow = nullptr;

void Settle() {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// Track 0: `count` records, mostly notes and controllers, with a text and a System Exclusive
// message now and then; small enough packed to be a track (under 64 KB).
bool MakeTrack(int count) {
    song::NewSong();
    if (song::SwitchTrack(0))
        return false;
    song::ExpandedTrack& e = song::Expanded();
    song::EventRecord* r = song::LockNotes();
    if (!r || count >= e.capacity)
        return false;
    for (int i = 0; i < count; ++i) {
        const uint32_t t = uint32_t(i) * 10;
        song::EventRecord rec;
        if (i % 100 == 50) {
            rec = song::MakeRecord(t, song::kTextRecord, 5);
            rec.value = e.heap.Allocate(6);
            std::memcpy(e.heap.Lock(rec.value), "la la", 6);
        } else if (i % 100 == 99) {
            rec = song::MakeRecord(t, song::kSysExRecord, 0xF0);
            rec.value = e.heap.Allocate(24);
            std::memset(e.heap.Lock(rec.value), 0x41, 24);
        } else if (i % 4 == 0) {
            rec = song::MakeRecord(t, 0x90, uint8_t(48 + i % 36), 90, 9);
        } else {
            rec = song::MakeRecord(t, 0xB0, 7, uint8_t(i % 128));
        }
        r[e.eventTotal++] = rec;
    }
    song::UnlockNotes(true);
    return song::CommitTrack(false) == 0;
}

events::EventListWindow* Open() {
    mainWindow->Command(cmd::EventList);
    auto* list = dynamic_cast<events::EventListWindow*>(mainWindow->View(1));
    if (list)
        list->List()->viewport()->repaint();
    return list;
}

void Close(events::EventListWindow* list) {
    list->close();
    // The window is deleted (and the main window forgets it) once deferred deletes run.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Settle();
}

void OpenToFirstPaint(benchmark::State& state) {
    for (auto _ : state) {
        events::EventListWindow* list = Open();
        state.PauseTiming();
        if (!list || list->List()->Count() != 8000 || mainWindow->View(1) != list) {
            state.SkipWithError("the event list did not open on 8000 records");
            break;
        }
        Close(list);
        if (mainWindow->View(1)) {
            state.SkipWithError("the event list did not close");
            break;
        }
        song::DiscardExpanded();
        state.ResumeTiming();
    }
}
BENCHMARK(OpenToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(50);

void PageDown(benchmark::State& state) {
    events::EventListWindow* list = Open();
    if (!list) {
        state.SkipWithError("the event list did not open");
        return;
    }
    Settle();
    events::EventListBox* box = list->List();
    for (auto _ : state) {
        if (box->Selection() >= box->Count() - 1)
            box->Select(0);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(box, &key);
        // The page is painted when the window is brought up to date.
        box->viewport()->repaint();
    }
    state.counters["lines"] = box->VisibleLines();
    Close(list);
}
BENCHMARK(PageDown)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("PULSARK_LOOPBACK", "1", 0);
    ::setenv("QVBX_SYNTH_AUDIO", "none", 0);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("qvbx-bench-events-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("QUAVERBOX_WINDIR", dir.c_str(), 1);
    QApplication app(argc, argv);
    EditorServices services;

    auto window = std::make_unique<MainWindow>();
    mainWindow = window.get();
    if (!MakeTrack(8000)) {
        std::fprintf(stderr, "bench_event_list: the track could not be made\n");
        return 1;
    }
    window->Command(cmd::SongLoaded);
    Settle();
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    window.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
