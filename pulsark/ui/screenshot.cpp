// Saves a picture of the "MIDI Configure" dialog, as it opens on the loopback devices, into
// $QVBX_SCREENSHOT_DIR (the `screenshots` target runs this under Xvfb).
#include "pulsark/pulsark.h"
#include "pulsark/ui/config_view.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    setenv("PULSARK_LOOPBACK", "2", 0);
    QApplication app(argc, argv);
    pulsark_ui::RegisterViews();
    X04("D0,65535");
    QString dir = qEnvironmentVariable("QVBX_SCREENSHOT_DIR", QDir::currentPath());
    bool saved = false;
    QTimer::singleShot(200, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "MIDIConfigure" && w->isVisible()) {
                saved = w->grab().save(dir + "/midi-configure.png");
                w->close(); // answers as Cancel
            }
    });
    X11();
    X34();
    if (!saved)
        std::fprintf(stderr, "pulsark_ui_screenshot: the dialog could not be saved\n");
    return saved ? 0 : 1;
}
