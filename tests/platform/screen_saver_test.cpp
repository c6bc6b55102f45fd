// The screen saver held off through the desktop's D-Bus service: a private session bus of our own
// (dbus-daemon), a fake org.freedesktop.ScreenSaver on it, and the cases without either.
#include "platform/qt/screen_saver_inhibitor.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QStandardPaths>

#include <mutex>
#include <string>
#include <vector>

#include "qt_support.h"

using platform::qt::ScreenSaverInhibitor;
using platform_test::app;
using platform_test::runUntil;

namespace {

// Every message Qt would print, so that a test can require silence.
std::vector<std::string>& Printed() {
    static std::vector<std::string> printed;
    return printed;
}

void Capture(QtMsgType, const QMessageLogContext&, const QString& text) {
    Printed().push_back(text.toStdString());
}

// The desktop's service as the test sees it: each call in order, cookies from 7 up.
class FakeScreenSaver : public QDBusVirtualObject {
public:
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
        if (m.interface() != "org.freedesktop.ScreenSaver")
            return false;
        std::lock_guard<std::mutex> lock(mutex_);
        QStringList args;
        for (const QVariant& a : m.arguments())
            args << a.toString();
        calls_.push_back((m.member() + "(" + args.join(",") + ")").toStdString());
        if (m.member() == "Inhibit")
            bus.send(m.createReply(QVariant::fromValue(uint(nextCookie_++))));
        else
            bus.send(m.createReply());
        return true;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> calls_;
    uint nextCookie_ = 7;
};

class ScreenSaver : public ::testing::Test {
protected:
    static inline QProcess* daemon = nullptr;
    static inline QString address;

    // One private bus for the program, made the session bus before anything asks for it.
    static void SetUpTestSuite() {
        app();
        const QString exe = QStandardPaths::findExecutable("dbus-daemon");
        if (exe.isEmpty())
            return;
        daemon = new QProcess;
        daemon->start(exe, {"--session", "--nofork", "--print-address=1"});
        if (daemon->waitForReadyRead(5000))
            address = QString::fromUtf8(daemon->readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
    static void TearDownTestSuite() {
        if (!daemon)
            return;
        daemon->kill();
        daemon->waitForFinished(5000);
        delete daemon;
        daemon = nullptr;
    }

    FakeScreenSaver fake;
    bool serving = false;

    void SetUp() override {
        if (address.isEmpty())
            GTEST_SKIP() << "no dbus-daemon here (package dbus)";
        Printed().clear();
        qInstallMessageHandler(Capture);
    }
    void TearDown() override {
        qInstallMessageHandler(nullptr);
        if (serving)
            QDBusConnection::disconnectFromBus("fake-screen-saver");
    }
    void Serve() {
        QDBusConnection bus = QDBusConnection::connectToBus(address, "fake-screen-saver");
        ASSERT_TRUE(bus.isConnected());
        ASSERT_TRUE(bus.registerVirtualObject("/org/freedesktop/ScreenSaver", &fake));
        ASSERT_TRUE(bus.registerService("org.freedesktop.ScreenSaver"));
        serving = true;
    }
    bool SawCalls(size_t n) {
        return runUntil([&] { return fake.Calls().size() >= n; });
    }
};

TEST_F(ScreenSaver, HeldOffFromInhibitUntilRelease) {
    Serve();
    ScreenSaverInhibitor inhibitor("Quaverbox Player", "Playing an album");
    inhibitor.Inhibit();
    ASSERT_TRUE(runUntil([&] { return inhibitor.Held(); }));
    inhibitor.Inhibit(); // already asked: no second request
    inhibitor.Release();
    ASSERT_TRUE(SawCalls(2));
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"Inhibit(Quaverbox Player,Playing an album)",
                                                      "UnInhibit(7)"}));
    EXPECT_FALSE(inhibitor.Held());

    // The next run asks again; the inhibitor going away lets go.
    {
        ScreenSaverInhibitor next("Quaverbox", "Playing a song");
        next.Inhibit();
        ASSERT_TRUE(runUntil([&] { return next.Held(); }));
    }
    ASSERT_TRUE(SawCalls(4));
    EXPECT_EQ(fake.Calls().back(), "UnInhibit(8)");
    EXPECT_TRUE(Printed().empty());
}

TEST_F(ScreenSaver, AStopBeforeTheAnswerLetsGoWhenItArrives) {
    Serve();
    ScreenSaverInhibitor inhibitor("Quaverbox", "Playing a song");
    inhibitor.Inhibit();
    inhibitor.Release();
    EXPECT_TRUE(inhibitor.Waiting());
    ASSERT_TRUE(SawCalls(2));
    EXPECT_EQ(fake.Calls(),
              (std::vector<std::string>{"Inhibit(Quaverbox,Playing a song)", "UnInhibit(7)"}));
    EXPECT_FALSE(inhibitor.Held());

    // Stop and play again before the answer: one request, still held at the end.
    inhibitor.Inhibit();
    inhibitor.Release();
    inhibitor.Inhibit();
    ASSERT_TRUE(runUntil([&] { return inhibitor.Held(); }));
    EXPECT_EQ(fake.Calls().size(), 3u);
    EXPECT_TRUE(Printed().empty());
}

TEST_F(ScreenSaver, NothingHappensWithoutTheServiceOrABus) {
    // A bus without the service: the error answer is taken quietly.
    ScreenSaverInhibitor inhibitor("Quaverbox", "Playing a song");
    inhibitor.Inhibit();
    EXPECT_TRUE(runUntil([&] { return !inhibitor.Waiting(); }));
    EXPECT_FALSE(inhibitor.Held());
    EXPECT_TRUE(inhibitor.Asked());
    inhibitor.Release();

    // No bus at all.
    QDBusConnection none = QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "no-bus");
    ASSERT_FALSE(none.isConnected());
    ScreenSaverInhibitor unconnected("Quaverbox", "Playing a song", "no-bus");
    unconnected.Inhibit();
    EXPECT_FALSE(unconnected.Waiting());
    EXPECT_FALSE(unconnected.Held());
    unconnected.Release();
    QDBusConnection::disconnectFromBus("no-bus");
    EXPECT_TRUE(Printed().empty()) << (Printed().empty() ? "" : Printed().front());
}

} // namespace
