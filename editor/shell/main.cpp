// quavrbox [song]: the song editor. `quavrbox --screenshots DIR [song]` saves pictures of the
// main window and its boxes instead of running. `quavrbox --render SONG OUT` writes the song as
// audio and exits (render_command.h).
#include "editor/base/message_box.h"
#include "editor/base/settings.h"
#include "editor/render/render_command.h"
#include "editor/shell/about_box.h"
#include "editor/shell/main_window.h"
#include "editor/shell/preferences.h"
#include "editor/shell/startup.h"
#include "editor/shell/synth_options.h"
#include "platform/qt/screenshot_mode.h"
#include "pulsark/client.h"
#ifdef QVBX_HAVE_PULSARK_UI
#include "pulsark/ui/config_view.h"
#endif

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QSessionManager>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace {

using namespace editor;

// Several rounds of event handling let the show, layout and paint events, and those they cause in
// turn, run before the picture is taken.
void Grab(QWidget* w, const QString& dir, const QString& name) {
    w->show();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    w->grab().save(dir + "/quavrbox-" + name + ".png");
}

// The boxes that CreateAboutBox builds are shown and grabbed directly. Preferences and
// SynthOptions run their own dialogs, so they are caught through the dialog script instead.
int Screenshots(MainWindow& window, const QString& dir) {
    QDir().mkpath(dir);
    window.resize(860, 460);
    Grab(&window, dir, "main");
    std::unique_ptr<QDialog> about(CreateAboutBox(&window, AboutMode::About));
    Grab(about.get(), dir, "about");
    std::unique_ptr<QDialog> welcome(CreateAboutBox(&window, AboutMode::FirstRun));
    Grab(welcome.get(), dir, "welcome");
    std::unique_ptr<QDialog> newVersion(CreateAboutBox(&window, AboutMode::NewVersion));
    Grab(newVersion.get(), dir, "welcome-new-version");
    // The File menu, to show its items and keys.
    if (QMenu* file = window.menuBar()->actions().value(0)->menu()) {
        file->popup(window.mapToGlobal(QPoint(8, window.menuBar()->height())));
        Grab(file, dir, "menu-file");
        file->hide();
    }
    // The script stands in for the user: it photographs the dialog and answers Rejected. It tells
    // the two apart by object name, and anything other than "SynthOptions" is saved as
    // "preferences".
    SetDialogScript([&dir](QDialog& d) {
        Grab(&d, dir, d.objectName() == "SynthOptions" ? "synthesiser" : "preferences");
        return int(QDialog::Rejected);
    });
    Preferences(&window);
    SynthOptions(&window);
    // The script holds a reference to `dir`, so it must not outlive this call.
    SetDialogScript(nullptr);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Needs no display: decided before Qt looks for one.
    if (editor::render::IsRenderCommand(argc, argv))
        return editor::render::RunRenderCommand(argc, argv);
    // Started before QApplication is built, so the time printed under QVBX_STARTUP_TIME includes
    // Qt's own start.
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    app.setApplicationName("Quaverbox");
    QStringList args = app.arguments().mid(1);
    const std::optional<QString> shots = platform::qt::TakeScreenshotArguments(args, "quavrbox");
    const bool screenshots = shots.has_value();
    const QString shotDir = shots.value_or(QString());
    if (screenshots)
        AnswerBoxesUnattended("quavrbox");
    const std::string songName = args.isEmpty() ? std::string() : args.first().toStdString();

    // Declared before the window, so it is destroyed after it.
    EditorServices services;
#ifdef QVBX_HAVE_PULSARK_UI
    pulsark_ui::RegisterViews(); // the "MIDI Configure" dialog and the library's own boxes
#endif

    MainWindow window;
    // A nonzero result ends the program before the window is shown, with exit code 0.
    if (LoadSettings(!songName.empty()))
        return 0;
    // The window is on screen before the song is opened, so a message about a missing file appears
    // over it.
    window.show();
    window.OpenFromCommandLine(songName);

    if (screenshots) {
        const int code = Screenshots(window, shotDir);
        pulsark::Client().Exit();
        return code;
    }
    // Waits for the event loop to start. The repaint draws at once, so the time is taken after the
    // painting and the welcome box opens over a finished window. `clock` may be held by reference
    // because it lives in main until exec has returned.
    QTimer::singleShot(0, &window, [&window, &clock] {
        window.repaint();
        if (std::getenv("QVBX_STARTUP_TIME"))
            std::fprintf(stderr, "quavrbox: window painted %lld ms after start\n",
                         static_cast<long long>(clock.elapsed()));
        ShowWelcome(&window);
    });
    // When the desktop session ends, this asks about unsaved changes; Cancel, or a save that
    // fails, asks the session manager to stop the logout.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager& manager) {
                         if (!window.SaveChangesGuard())
                             manager.cancel();
                     });
    const int code = app.exec();
    // Runs after the event loop has ended, so it records the settings as the user left them. The
    // current directory passed here is the one the file dialogs last moved to.
    SaveSettings(QDir::currentPath().toStdString());
    pulsark::Client().Exit();
    return code;
}
