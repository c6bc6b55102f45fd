// Keeps the desktop's screen saver from starting while music plays: the freedesktop screen saver
// service on the session bus is asked to hold off, and told when play stops. Where there is no
// session bus or no such service nothing happens and nothing is said; the desktop then behaves
// as it always does.
#pragma once

#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

namespace platform::qt {

class ScreenSaverInhibitor : public QObject {
public:
    // `application` and `reason` are what the desktop shows for the request. `busName` names a
    // connection made with QDBusConnection::connectToBus; empty means the session bus.
    ScreenSaverInhibitor(QString application, QString reason, QString busName = QString(),
                         QObject* parent = nullptr);
    ~ScreenSaverInhibitor() override;

    // Asks the service to hold the screen saver off; nothing more while already asked.
    void Inhibit();
    // Lets the screen saver start again (also a request whose answer is still on its way).
    void Release();

    // The program wants the screen saver held off (between Inhibit and Release).
    bool Asked() const { return asked_; }
    // The service has granted the request and not yet been told to let go.
    bool Held() const { return held_; }
    // An answer of the service is awaited.
    bool Waiting() const { return waiting_; }

private:
    void Answered(QDBusPendingCallWatcher* call);
    void LetGo();

    QString application_;
    QString reason_;
    QString busName_;
    bool asked_ = false;
    bool waiting_ = false;
    bool held_ = false;
    uint cookie_ = 0;
};

} // namespace platform::qt
