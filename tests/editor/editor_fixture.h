// A real main window for each test, with every box, dialog and help page answered by the test
// and a settings folder of its own.
#pragma once

#include "editor/base/message_box.h"
#include "editor/shell/main_window.h"

#include <gtest/gtest.h>

#include <QDialog>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace editor::test {

// Sum of the name's bytes as signed 8-bit numbers: how the library names a device in its
// port configuration.
unsigned Checksum(const char* name);
// "D<input>,<outputs...>" for the loopback devices.
std::string LoopbackConfig(int outputs, bool input);
std::string Fixture(const std::string& name);

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the settings file before the window reads it.
    void WriteSettings(const std::string& text);
    std::string ReadFile(const std::string& path) const;
    // Reads the settings and configures the library, as start-up does.
    int Start(bool commandLineFile = false);
    // Runs the posted messages and Qt events for a while.
    void Pump(int ms = 0);
    bool Logged(const std::string& entry) const;

    std::string dir;
    std::unique_ptr<MainWindow> window;
    // Everything the user would have seen: "box:<text>", "file:<title>", "dialog:<name>",
    // "help:<page>".
    std::vector<std::string> log;
    std::deque<BoxReply> replies; // answers to the next boxes; then OK / Cancel / No
    std::function<int(QDialog&)> onDialog;
    // The boxes and dialogs that came up while the current track's records were locked: none
    // may (TearDown checks).
    std::vector<std::string> shownWhileLocked;
};

} // namespace editor::test
