// Shared by the tests of platform/qt: one application for the run (headless unless told
// otherwise), and its event loop run until a condition holds.
#pragma once

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

namespace platform_test {

inline QApplication& app() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "platform_qt_tests";
    static char* argv[] = {name, nullptr};
    static QApplication a(argc, argv);
    return a;
}

// Runs the event loop until `done` holds (or a generous guard expires, so a fault fails the test
// instead of hanging it).
template <typename Done> bool runUntil(Done done) {
    QEventLoop loop;
    QTimer poll, guard;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(1);
    guard.start(10000);
    loop.exec();
    return done();
}

} // namespace platform_test
