/*
 * Gives each editor test a fresh main window, a temporary settings folder and scripts that answer
 * boxes, dialogs and help pages in place of a user. The scripts write what was shown to log, in
 * order, and take their answers from replies and onDialog, which a test fills before it runs a
 * command. Settings, transport and song are global, so SetUp and TearDown reset them between
 * tests.
 */
#include "editor_fixture.h"

#include "editor/base/settings.h"
#include "editor/base/transport_state.h"
#include "editor/shell/help.h"
#include "platform/messages.h"
#include "platform/mmsystem.h"
#include "platform/mmtimer.h"
#include "pulsark/pulsark.h"
#include "song/track_storage.h"
#include "song/track_table.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace editor::test {

// Characters are added as signed values, so one above 0x7F lowers the sum: the single byte FF
// gives -1, which is kept as 65535.
unsigned Checksum(const char* name) {
    unsigned sum = 0;
    for (const char* p = name; *p; ++p)
        sum += unsigned(int(static_cast<signed char>(*p)));
    return sum & 0xFFFF;
}

// Builds "D", the input's checksum or 0 for none, then a comma and a checksum for each output: two
// outputs without input give "D0,x,y".
std::string LoopbackConfig(int outputs, bool input) {
    std::string text = "D" + std::to_string(input ? Checksum("Loopback In 1") : 0);
    for (int i = 1; i <= outputs; ++i)
        text += "," + std::to_string(Checksum(("Loopback Out " + std::to_string(i)).c_str()));
    return text;
}

std::string Fixture(const std::string& name) {
    const char* root = std::getenv("QVBX_SOURCE_DIR");
    return std::string(root ? root : QVBX_DEFAULT_SOURCE_DIR) + "/tests/fixtures/" + name;
}

void EditorTest::SetUp() {
    // mkdtemp replaces the six X in place, so it needs a writable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "qvbx-editor-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    ::setenv("QUAVERBOX_WINDIR", dir.c_str(), 1);
    SetBoxScript([this](const BoxRequest& r) {
        const bool file = r.kind == BoxKind::OpenFile || r.kind == BoxKind::SaveFile;
        log.push_back((file ? "file:" : "box:") + r.text);
        // Anything shown while the expanded track is locked is noted here and fails the test in
        // TearDown.
        if (song::Expanded().locks > 0)
            shownWhileLocked.push_back(log.back());
        if (!replies.empty()) {
            BoxReply reply = replies.front();
            replies.pop_front();
            return reply;
        }
        // With no reply queued, the answer is the one that changes least: OK for information, No
        // for a question, otherwise Cancel.
        BoxReply reply;
        reply.button = r.kind == BoxKind::Info    ? kBoxOk
                       : r.kind == BoxKind::YesNo ? kBoxNo
                                                  : kBoxCancel;
        return reply;
    });
    SetDialogScript([this](QDialog& d) {
        // The editing dialogs carry their template's name, the others their caption.
        QString name = d.objectName();
        if (name.isEmpty())
            name = d.property("template").toString();
        if (name.isEmpty())
            name = d.windowTitle();
        log.push_back("dialog:" + name.toStdString());
        if (song::Expanded().locks > 0)
            shownWhileLocked.push_back(log.back());
        return onDialog ? onDialog(d) : int(QDialog::Rejected);
    });
    SetHelpScript([this](const QUrl& url) {
        std::string page = url.fileName().toStdString();
        if (url.hasFragment())
            page += "#" + url.fragment().toStdString();
        log.push_back("help:" + page);
    });
    // The globals are reset before the window is built on them.
    Settings() = EditorSettings{};
    Transport() = TransportState{};
    platform::loopback::ResetAll();
    QApplication::clipboard()->clear();
    window = std::make_unique<MainWindow>();
}

void EditorTest::TearDown() {
    if (platform::ManualClockInUse())
        platform::UseManualClock(false);
    if (Transport().libraryBusy) {
        RunSession().Stop();
        RunSession().ReleaseRun();
        RunSession().Release();
    }
    EXPECT_EQ(shownWhileLocked, std::vector<std::string>{});
    window.reset();
    platform::DispatchPendingMessages();
    X34(); // closes the devices: the next test configures its own
    song::NewSong();
    // The scripts hold a pointer to this fixture, so they must go before it does.
    SetBoxScript(nullptr);
    SetDialogScript(nullptr);
    SetHelpScript(nullptr);
    // With an error code, a failed removal does not throw.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

void EditorTest::WriteSettings(const std::string& text) {
    std::ofstream(dir + "/quavrbox.ini") << text;
}

std::string EditorTest::ReadFile(const std::string& path) const {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int EditorTest::Start(bool commandLineFile) {
    return LoadSettings(commandLineFile);
}

void EditorTest::Pump(int ms) {
    QElapsedTimer t;
    t.start();
    // Runs at least one pass, even for 0 ms.
    do {
        platform::DispatchPendingMessages();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (t.elapsed() < ms);
}

bool EditorTest::Logged(const std::string& entry) const {
    return std::find(log.begin(), log.end(), entry) != log.end();
}

} // namespace editor::test
