// The piano roll on a dense track of 8 000 notes: painting the whole view where the track is
// busiest, and scrolling by a page (the picture moved, the uncovered part painted). One frame
// should take well under 16 ms.
#include "roll_song.h"

#include "editor/base/settings.h"
#include "editor/pianoroll/piano_roll_window.h"
#include "editor/resources/commands.h"
#include "editor/shell/main_window.h"
#include "editor/shell/startup.h"
#include "song/smf_reader.h"
#include "song/track_storage.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <unistd.h>

namespace {

using namespace editor;

// Built once in main and shared by both benchmarks through editorUnderTest. The roll is a plain
// pointer taken from the window's views, so it must not be used once window has been reset.
struct Editor {
    std::unique_ptr<MainWindow> window;
    pianoroll::PianoRoll* roll = nullptr;
};
// Set in main only after the roll is known to have opened; the benchmarks use it without a check.
Editor* editorUnderTest = nullptr;

// Several passes, since handling one event can post others; the count is fixed so that the wait
// ends.
void Settle() {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// The window as it opens, or maximised on a large screen.
void Size(pianoroll::PianoRoll* roll, bool large) {
    // Initialised on the first call only, before any resize here, so it keeps the opening size
    // through later calls with large set.
    static const QSize opened = roll->size();
    roll->resize(large ? QSize(1920, 1000) : opened);
    Settle();
}

void PaintView(benchmark::State& state) {
    pianoroll::PianoRoll* roll = editorUnderTest->roll;
    Settings().velocity = state.range(0) != 0;
    Size(roll, state.range(1) != 0);
    // Scrolling and settling are done before the loop, so that only painting is timed.
    roll->ScrollTo(roll->ScrollRange() / 2);
    Settle();
    // repaint() paints before it returns, where update() would merely queue a paint, so one
    // iteration is one full paint.
    for (auto _ : state)
        roll->Canvas()->repaint();
    state.counters["width"] = roll->Canvas()->width();
    // ScrollPage never sets velocity itself, so it depends on this being put back.
    Settings().velocity = 0;
    Size(roll, false);
}
BENCHMARK(PaintView)
    ->ArgNames({"velocity", "large"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

void ScrollPage(benchmark::State& state) {
    pianoroll::PianoRoll* roll = editorUnderTest->roll;
    Size(roll, state.range(0) != 0);
    // Read after Size, so that the page belongs to the size being measured.
    const int page = roll->Layout().PageBeats();
    roll->ScrollTo(0);
    Settle();
    for (auto _ : state) {
        int next = roll->ScrollBeats() + page;
        // Wraps to the start: with a range of 100 and a page of 16 the positions run 16, 32 up to
        // 96, then 0 because 112 is past the end. A range shorter than a page would leave the view
        // at 0.
        if (next > roll->ScrollRange())
            next = 0;
        roll->ScrollTo(next);
        // The uncovered strip is painted when the window is brought up to date.
        QApplication::sendPostedEvents(roll->Canvas(), QEvent::UpdateRequest);
        // sendPostedEvents delivers only to the receiver it is given, so a request posted to the
        // roll rather than its canvas needs its own call.
        QApplication::sendPostedEvents(roll, QEvent::UpdateRequest);
        QApplication::processEvents();
    }
    state.counters["width"] = roll->Canvas()->width();
    Size(roll, false);
}
BENCHMARK(ScrollPage)->ArgName("large")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("PULSARK_LOOPBACK", "1", 0);
    ::setenv("QVBX_SYNTH_AUDIO", "none", 0);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qvbx-bench-roll-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("QUAVERBOX_WINDIR", dir.c_str(), 1);
    // Constructed after the environment is set, because Qt chooses its platform plugin here.
    QApplication app(argc, argv);
    EditorServices services;

    Editor editor;
    editor.window = std::make_unique<MainWindow>();
    const std::string path = (dir / "dense.mid").string();
    if (!editor::test::DenseSong(8000).Write(path) || song::OpenSong(path) != 0) {
        std::fprintf(stderr, "bench_pianoroll: the dense song could not be made\n");
        return 1;
    }
    editor.window->Command(cmd::SongLoaded);
    editor.window->Command(cmd::PianoRoll);
    editor.roll = dynamic_cast<pianoroll::PianoRoll*>(editor.window->View(2));
    // A shorter track would give figures for a lighter load than the one named, so it ends the
    // run.
    if (!editor.roll || song::Expanded().eventTotal < 8000) {
        std::fprintf(stderr, "bench_pianoroll: the piano roll did not open on 8000 notes (%d)\n",
                     int(song::Expanded().eventTotal));
        return 1;
    }
    Settle();
    editorUnderTest = &editor;
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    // The window goes while app and services still exist, and before its directory is removed.
    editor.window.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
