/*
 * Checks how window ids tie Qt widgets to the platform's message calls: posted messages reach the
 * widget's handler on the GUI thread in order, and an id dies with its widget. The event loop is
 * run by the shared test support.
 */
#include "platform/qt/message_pump.h"
#include "platform/qt/window_id.h"
#include "qt_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <thread>
#include <vector>

using namespace platform;
using platform_test::app;
using platform_test::runUntil;

namespace {

TEST(PlatformQtBridge, PostsFromOtherThreadsAreDispatchedOnTheGuiThreadInOrder) {
    app();
    qt::MessagePump pump;
    QWidget widget;
    std::vector<uintptr_t> received;
    bool offThread = false;
    const WindowId id =
        qt::AttachWindowId(&widget, [&](WindowId, uint32_t, uintptr_t wp, intptr_t) {
            // Recorded in a flag and checked after the loop has run.
            if (QThread::currentThread() != app().thread())
                offThread = true;
            received.push_back(wp);
            return intptr_t{0};
        });
    ASSERT_NE(id, 0u);
    EXPECT_EQ(qt::WindowIdOf(&widget), id);

    // Carries 0, and the thread then sends 1 to 200, so each value must equal its place among the
    // 201 received.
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
    // Nothing detaches the id by hand; deleting the widget must do it.
    delete widget;
    EXPECT_FALSE(IsWindow(id));
    EXPECT_FALSE(PostMessage(id, 1, 0, 0));
    EXPECT_EQ(qt::WindowIdOf(nullptr), 0u);
}

} // namespace
