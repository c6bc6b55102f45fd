#include "platform/qt/message_pump.h"
#include "platform/qt/window_id.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <thread>
#include <vector>

using namespace platform;

namespace {

QApplication& app() {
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

TEST(PlatformQtBridge, PostsFromOtherThreadsAreDispatchedOnTheGuiThreadInOrder) {
    app();
    qt::MessagePump pump;
    QWidget widget;
    std::vector<uintptr_t> received;
    bool offThread = false;
    const WindowId id =
        qt::AttachWindowId(&widget, [&](WindowId, uint32_t, uintptr_t wp, intptr_t) {
            if (QThread::currentThread() != app().thread())
                offThread = true;
            received.push_back(wp);
            return intptr_t{0};
        });
    ASSERT_NE(id, 0u);
    EXPECT_EQ(qt::WindowIdOf(&widget), id);

    PostMessage(id, 0x464, 0, 0); // before any loop runs
    std::thread poster([id] {
        for (uintptr_t i = 1; i <= 200; ++i)
            PostMessage(id, 0x465, i, 0);
    });
    poster.join();
    EXPECT_TRUE(runUntil([&] { return received.size() == 201; }));
    EXPECT_FALSE(offThread);
    for (size_t i = 0; i < received.size(); ++i)
        EXPECT_EQ(received[i], i);
}

TEST(PlatformQtBridge, DestroyedWidgetLosesItsWindowId) {
    app();
    auto* widget = new QWidget;
    const WindowId id = qt::AttachWindowId(
        widget, [](WindowId, uint32_t, uintptr_t, intptr_t) { return intptr_t{0}; });
    EXPECT_TRUE(IsWindow(id));
    delete widget;
    EXPECT_FALSE(IsWindow(id));
    EXPECT_FALSE(PostMessage(id, 1, 0, 0));
    EXPECT_EQ(qt::WindowIdOf(nullptr), 0u);
}

} // namespace
