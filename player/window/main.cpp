// qvbxplay [album]: the album player. One runs at a time; a second start brings the first to
// the top. `qvbxplay --screenshots DIR [album]` saves pictures of the window and its dialogs.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QSessionManager>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "platform/mmsystem.h"
#include "platform/qt/message_pump.h"
#include "platform/qt/screenshot_mode.h"
#include "player/window/dialogs.h"
#include "player/window/main_window.h"
#include "player/window/message_boxes.h"
#include "player/window/start_up.h"
#include "pulsark/client.h"
#ifdef QVBX_HAVE_PULSARK_UI
#include "pulsark/ui/config_view.h"
#endif

namespace {

using namespace player;

// Both the connecting and the listening side take the name from here, so the two must match. The
// user id keeps users on one machine apart: user 1000 gets QvbxPlayWClass-1000, and a start by
// another user does not raise that user's window.
QString InstanceName() {
    return QString("QvbxPlayWClass-%1").arg(::getuid());
}

// The library as linked, except that a start at once after start-up, which reads the song's
// presets from a sound font still loading, waits for it under the wait cursor.
class PlayerLibrary : public pulsark::LinkedExports {
public:
    // The loading state is read once, before the start, so one answer decides both calls. Override
    // cursors stack, and a second reading after the load had finished would skip the restore and
    // leave the wait cursor up.
    int X45() override {
        const bool waiting = platform::synth::Loading();
        if (waiting)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        const int started = pulsark::LinkedExports::X45();
        if (waiting)
            QApplication::restoreOverrideCursor();
        return started;
    }
};

// True when another player answered; it then comes to the top.
bool RaiseRunningPlayer() {
    QLocalSocket socket;
    socket.connectToServer(InstanceName());
    // With nobody listening under the name, the caller goes on as the first player. A running one
    // gets at most 300 ms to answer.
    if (!socket.waitForConnected(300))
        return false;
    socket.write("raise");
    socket.waitForBytesWritten(300);
    return true;
}

void ListenForSecondStarts(MainWindow* window) {
    auto* server = new QLocalServer(window);
    // A player that crashed can leave its socket file behind, and listen() would then fail.
    // Removing the name is right only after RaiseRunningPlayer() found no one answering on it,
    // which is the order main() keeps.
    QLocalServer::removeServer(InstanceName());
    server->listen(InstanceName());
    QObject::connect(server, &QLocalServer::newConnection, window, [server, window] {
        // The connection itself is the signal: the bytes sent are not read, and deleting the
        // socket closes it.
        delete server->nextPendingConnection();
        window->showNormal();
        window->raise();
        window->activateWindow();
    });
}

void Grab(QWidget* w, const QString& dir, const QString& name) {
    w->show();
    // Lets the pending show, layout and paint events run before the picture is taken. The widget
    // stays visible afterwards.
    QApplication::processEvents();
    w->grab().save(dir + "/qvbxplay-" + name + ".png");
}

// The dialogs are shown by Grab() and not run with exec(), so the whole sequence passes without
// anyone pressing a button.
int Screenshots(MainWindow& window, const QString& dir, const LibraryInfo& info,
                PlayerSettings& settings) {
    QDir().mkpath(dir);
    window.show();
    if (window.AlbumData().Size() > 0)
        qobject_cast<QListWidget*>(window.Control(16))->setCurrentRow(1);
    Grab(&window, dir, "main");
    Grab(window.PlayMenu(), dir, "play-menu");
    // An open popup menu holds the mouse and keyboard, so it goes before the dialogs come up.
    window.PlayMenu()->hide();
    AboutBox about(&window, info);
    Grab(&about, dir, "about");
    WelcomeBox welcome(&window, Welcome::FirstRun);
    Grab(&welcome, dir, "welcome");
    WelcomeBox newVersion(&window, Welcome::NewVersion);
    Grab(&newVersion, dir, "welcome-new-version");
    DelayDialog delay(&window, settings.delay);
    Grab(&delay, dir, "delay");
    MessageBoxes quiet;
    AdvancedDialog advanced(&window, settings, info.portCount, quiet);
    Grab(&advanced, dir, "advanced");
    AddSongDialog add(&window, window.AlbumData(), quiet, {});
    Grab(&add, dir, "add-song");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const std::optional<QString> shots = platform::qt::TakeScreenshotArguments(args, "qvbxplay");
    const bool screenshots = shots.has_value();
    const QString shotDir = shots.value_or(QString());
    // Asked before any window or library object exists. A screenshot run skips it, and so works
    // beside a running player.
    if (!screenshots && RaiseRunningPlayer())
        return 0;

    platform::qt::MessagePump pump;
#ifdef QVBX_HAVE_PULSARK_UI
    pulsark_ui::RegisterViews();
#endif
    // The window keeps references to these objects and its destructor still uses the sequencer
    // built on them, so they are declared before it and destroyed after it.
    PlayerLibrary library;
    MessageBoxes prompts;
    PlayerSettings settings;
    LibraryInfo info;
    MainWindow window(library, settings, info, prompts);
    if (!screenshots) {
        ListenForSecondStarts(&window);
        window.show();
    }

    const std::string album = args.isEmpty() ? std::string() : args.first().toStdString();
    if (!StartUp(window, library, settings, info, prompts, album, screenshots))
        return 0;

    int code = 0;
    if (screenshots) {
        code = Screenshots(window, shotDir, info, settings);
    } else {
        // At the end of the desktop session an unsaved album is asked about as on closing; Cancel
        // or a save that did not happen asks the session manager to stop the logout.
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                         [&window](QSessionManager& manager) {
                             if (!window.SavePrompt())
                                 manager.cancel();
                         });
        QTimer::singleShot(0, &window, [&window, &clock] {
            window.repaint();
            if (std::getenv("QVBX_STARTUP_TIME"))
                std::fprintf(stderr, "qvbxplay: window painted %lld ms after start\n",
                             static_cast<long long>(clock.elapsed()));
        });
        const Welcome welcome = WelcomeFor(settings);
        // Queued so that the box opens once the event loop below is running, over a window already
        // shown.
        if (welcome != Welcome::None)
            QTimer::singleShot(0, &window,
                               [&window, welcome] { WelcomeBox(&window, welcome).exec(); });
        code = app.exec();
        window.Sequencer().Close();
        SaveSettings(settings, info, QDir::currentPath().toStdString());
    }
    pulsark::Client(library).Exit();
    return code;
}
