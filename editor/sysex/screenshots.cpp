// `sysex_screenshots DIR`: the librarian with sample dumps and the request list dialog, each
// saved as a PNG in DIR, so that a person can look at them without MIDI devices.
#include "editor/sysex/librarian_dialog.h"
#include "editor/sysex/request_list_dialog.h"
#include "platform/qt/message_pump.h"
#include "song/scripted_ui.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>

namespace {

bool Save(QWidget& w, const QString& dir, const char* name) {
    w.show();
    QApplication::processEvents();
    QString path = QDir(dir).filePath(name);
    if (!w.grab().save(path)) {
        std::fprintf(stderr, "sysex_screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    platform::qt::MessagePump pump;
    song::ScriptedSongUi ui(true, true);
    song::SetSongUi(&ui);
    QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(dir);
    QTemporaryDir settingsDir;
    std::string settings = settingsDir.filePath("quavrbox.ini").toStdString();

    editor::sysex::SysExSettings sx;
    editor::sysex::DumpBuffer buffer;
    if (!buffer.Allocate())
        return 1;
    buffer.Paste("F0 41 10 16 12 08 00 00 41 63 6F 75 73 74 69 63 20 50 69 61 6E 6F 00 F7\n"
                 "F0 41 10 16 12 10 00 00 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 7E F7\n");
    bool ok = true;
    {
        editor::sysex::LibrarianDialog librarian(nullptr, buffer, settings, sx, {});
        librarian.Filter(); // shows the count
        ok &= Save(librarian, dir, "sysex_librarian.png");
    }
    {
        editor::sysex::RequestListDialog requests(nullptr, settings, sx, 2);
        ok &= Save(requests, dir, "sysex_request_list.png");
    }
    song::SetSongUi(nullptr);
    return ok ? 0 : 1;
}
