// Shared by the tests that drive the player's window: one application for the run, and the
// buttons' state at a glance.
#pragma once

#include <QApplication>
#include <QWidget>

#include <string>

#include "player/resources/dlg.h"
#include "player/window/main_window.h"

namespace player_test {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "qvbxplay_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// Which of Add Song, Delete Song, Play, Next Song, Stop and Pause are enabled, as 0s and 1s.
inline std::string EnabledButtons(const player::MainWindow& window) {
    namespace dlg = player::dlg;
    std::string s;
    for (int id :
         {dlg::kAddSong, dlg::kDeleteSong, dlg::kPlay, dlg::kNextSong, dlg::kStop, dlg::kPause})
        s += window.Control(id)->isEnabled() ? '1' : '0';
    return s;
}

} // namespace player_test
