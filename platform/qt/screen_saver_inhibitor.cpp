#include "platform/qt/screen_saver_inhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <utility>

namespace platform::qt {
namespace {

const char kService[] = "org.freedesktop.ScreenSaver";
const char kPath[] = "/org/freedesktop/ScreenSaver";
const char kInterface[] = "org.freedesktop.ScreenSaver";
// A desktop that does not answer soon is taken as one without the service.
constexpr int kAnswerTimeoutMs = 5000;

QDBusConnection Bus(const QString& name) {
    return name.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(name);
}

} // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(QString application, QString reason, QString busName,
                                           QObject* parent)
    : QObject(parent), application_(std::move(application)), reason_(std::move(reason)),
      busName_(std::move(busName)) {}

ScreenSaverInhibitor::~ScreenSaverInhibitor() {
    // A request still unanswered is let go by the bus itself when the program ends.
    LetGo();
}

void ScreenSaverInhibitor::Inhibit() {
    if (asked_)
        return;
    asked_ = true;
    if (waiting_)
        return; // the answer to an earlier request is still on its way
    QDBusConnection bus = Bus(busName_);
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Inhibit");
    call << application_ << reason_;
    // Never blocks: a slow or hung desktop must not stall the start of play.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kAnswerTimeoutMs), this);
    waiting_ = true;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* w) { Answered(w); });
}

void ScreenSaverInhibitor::Release() {
    asked_ = false;
    LetGo();
}

void ScreenSaverInhibitor::Answered(QDBusPendingCallWatcher* call) {
    call->deleteLater();
    waiting_ = false;
    QDBusPendingReply<uint> reply = *call;
    if (reply.isError())
        return; // no such service here: the screen saver is the desktop's business
    cookie_ = reply.value();
    held_ = true;
    if (!asked_)
        LetGo(); // play stopped before the answer came
}

void ScreenSaverInhibitor::LetGo() {
    if (!held_)
        return;
    held_ = false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "UnInhibit");
    call << cookie_;
    Bus(busName_).send(call);
}

} // namespace platform::qt
