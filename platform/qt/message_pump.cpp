#include "platform/qt/message_pump.h"

#include "platform/messages.h"

#include <QCoreApplication>
#include <QEvent>

#include <atomic>
#include <mutex>

namespace platform::qt {
namespace {

const QEvent::Type kDispatchEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

// Shared with the waker, which may be running on another thread while the pump goes away.
struct MessagePump::Target {
    std::mutex mutex;
    QObject* pump = nullptr;
    std::atomic<bool> wakePending{false};
};

MessagePump::MessagePump(QObject* parent) : QObject(parent), target_(std::make_shared<Target>()) {
    target_->pump = this;
    std::weak_ptr<Target> weak = target_;
    auto wake = [weak] {
        auto target = weak.lock();
        if (!target || target->wakePending.exchange(true))
            return; // one wake-up per pass
        std::lock_guard lock(target->mutex);
        if (target->pump)
            QCoreApplication::postEvent(target->pump, new QEvent(kDispatchEvent));
    };
    SetPostedMessageWaker(wake);
    wake(); // messages posted before the pump existed
}

MessagePump::~MessagePump() {
    SetPostedMessageWaker(nullptr);
    std::lock_guard lock(target_->mutex);
    target_->pump = nullptr;
}

bool MessagePump::event(QEvent* event) {
    if (event->type() != kDispatchEvent)
        return QObject::event(event);
    // Cleared first, so that a post during the dispatch asks for another pass.
    target_->wakePending = false;
    DispatchPendingMessages();
    return true;
}

} // namespace platform::qt
