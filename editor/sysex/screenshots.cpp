// `sysex_screenshots DIR`: the librarian with sample dumps, the request list dialog and the ROL
// patch assignments of a small song, each saved as a PNG in DIR, so that a person can look at
// them without MIDI devices.
#include "editor/import/rol_import_dialog.h"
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

// Showing the window and running the pending events lets Qt lay it out and paint it before grab
// copies it. A failed write names the path on stderr and returns false; a successful one prints
// the path.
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

// A ROL song of 11 voices, each with one note and an instrument.
std::string WriteSampleRol(const QString& dir) {
    // The header stays zero apart from the two small values set below.
    std::string bytes(182, '\0');
    bytes[44] = 4; // ticks per beat
    bytes[46] = 4; // beats per measure
    // Appends 16 bits, low byte first: 60 becomes 3C 00.
    auto word = [&](int v) { bytes += char(v & 0xFF), bytes += char(v >> 8); };
    // Pads with zeros or cuts to exactly `size` bytes, so "Timbre" in 15 bytes is followed by nine
    // zeros.
    auto name = [&](const char* text, size_t size) {
        std::string field(text);
        field.resize(size, '\0');
        bytes += field;
    };
    // The length 4 is passed because the text begins with zero bytes, where a plain C string would
    // end.
    auto one = [&] { bytes += std::string("\0\0\x80\x3F", 4); }; // 1.0f
    name("Tempo", 15);
    bytes += std::string("\0\0\xF0\x42", 4); // 120.0f
    word(1);
    word(0);
    one();
    const char* instruments[] = {"PIANO1", "BASS1", "BRASS1", "STRINGS", "FLUTE1", "PIANO1",
                                 "SNARE",  "TOM",   "CYMBAL", "HIHAT",   "BDRUM"};
    for (const char* instrument : instruments) {
        // One voice: a length of 4 ticks filled by note 60 lasting 4, one instrument at tick 0,
        // then no volume or pitch events.
        name("Voix", 15);
        word(4);
        word(60);
        word(4);
        name("Timbre", 15);
        word(1);
        word(0);
        name(instrument, 9);
        bytes += std::string(3, '\0');
        name("Volume", 15);
        word(0);
        name("Pitch", 15);
        word(0);
    }
    std::string path = QDir(dir).filePath("sample.rol").toStdString();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    platform::qt::MessagePump pump;
    song::ScriptedSongUi ui(true, true);
    song::SetSongUi(&ui);
    QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(dir);
    // Holds the settings path and the sample song; the directory is removed when main returns.
    QTemporaryDir settingsDir;
    std::string settings = settingsDir.filePath("quavrbox.ini").toStdString();

    editor::sysex::SysExSettings sx;
    editor::sysex::DumpBuffer buffer;
    if (!buffer.Allocate())
        return 1;
    buffer.Paste("F0 41 10 16 12 08 00 00 41 63 6F 75 73 74 69 63 20 50 69 61 6E 6F 00 F7\n"
                 "F0 41 10 16 12 10 00 00 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 7E F7\n");
    // `&=` still evaluates its right side after a failure, so the later pictures are tried anyway
    // and the exit code tells whether all of them worked.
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
    {
        editor::import::RolOptions options;
        options.settingsPath = settings;
        editor::import::RolImportDialog rol(nullptr, WriteSampleRol(settingsDir.path()), options);
        ok &= rol.Import();
        ok &= Save(rol, dir, "rol_patch_assignments.png");
    }
    // Unset before main returns, because `ui` is a local and its address would dangle.
    song::SetSongUi(nullptr);
    return ok ? 0 : 1;
}
