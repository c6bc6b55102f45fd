// The editor's tests need one QApplication for the whole run, headless, with loopback devices
// and without sound.
#include "editor/shell/startup.h"
#include "tests/support/private_library_lock.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("PULSARK_LOOPBACK", "1", 0);
    ::setenv("QVBX_SYNTH_AUDIO", "none", 0);
    // A lock of our own keeps other programs and test runs on this machine from answering
    // "Another program is using the MIDI devices".
    qvbx_test::PrivateLibraryLock lock("qvbx-editor-lock");
    QApplication app(argc, argv);
    editor::EditorServices services;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
