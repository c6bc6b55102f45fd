// Delivers posted messages on the thread of a Qt event loop (the GUI thread): every post wakes the
// loop, which then dispatches what is queued. Posts from timer and device threads thus reach
// window procedures on the GUI thread, in order, without polling.
#pragma once

#include <QObject>

#include <memory>

namespace platform::qt {

class MessagePump : public QObject {
    Q_OBJECT
public:
    // Create after the QApplication, on its thread, and keep for as long as the loop runs. Only
    // one pump is active at a time: the newest.
    explicit MessagePump(QObject* parent = nullptr);
    ~MessagePump() override;

protected:
    bool event(QEvent* event) override;

private:
    struct Target;
    std::shared_ptr<Target> target_;
};

} // namespace platform::qt
