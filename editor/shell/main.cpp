// Entry of the song editor. The main window arrives with the editor's shell; until then this
// opens an empty window with the program's caption so that `make run` shows something.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Quaverbox"));
    window.setWindowTitle(QStringLiteral("Quaverbox"));
    window.resize(640, 400);
    window.show();
    return app.exec();
}
