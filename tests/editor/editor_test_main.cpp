// The editor's tests need one QApplication for the whole run, headless, with loopback devices
// and without sound.
#include "editor/shell/song_bridge.h"
#include "editor/shell/startup.h"
#include "platform/qt/message_pump.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("PULSARK_LOOPBACK", "1", 0);
    ::setenv("QVBX_SYNTH_AUDIO", "none", 0);
    // Ownership of the MIDI library is system-wide: a lock of our own keeps other programs and
    // test runs on this machine from answering "Another program is using the MIDI devices".
    std::string lock =
        (std::filesystem::temp_directory_path() / "qvbx-editor-lock-XXXXXX").string();
    if (::mkdtemp(lock.data()))
        ::setenv("PULSARK_LOCK_FILE", (lock + "/pulsark.lock").c_str(), 1);
    QApplication app(argc, argv);
    platform::qt::MessagePump pump;
    editor::RegisterLibraryViews();
    editor::EditorSongUi songUi;
    editor::DesktopClipboard clipboard;
    song::SetSongUi(&songUi);
    song::SetSongClipboard(&clipboard);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
