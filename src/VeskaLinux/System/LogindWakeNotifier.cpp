/*
 * Turns the login manager's sleep signal on the system bus into calls of a stored handler, passing
 * on only the false value that follows a sleep.
 */
#include "VeskaLinux/System/LogindWakeNotifier.h"

#include <QDBusConnection>

namespace veska {

LogindWakeNotifier::LogindWakeNotifier(QObject* parent) : QObject(parent) {}

void LogindWakeNotifier::start(std::function<void()> onWake) {
    // Stored before connecting, so the first signal finds the handler in place.
    onWake_ = std::move(onWake);
    QDBusConnection bus = QDBusConnection::systemBus();
    connected_ = bus.isConnected() &&
                 bus.connect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                             "PrepareForSleep", this, SLOT(prepareForSleep(bool)));
}

void LogindWakeNotifier::prepareForSleep(bool sleeping) {
    if (!sleeping && onWake_) {
        onWake_();
    }
}

}  // namespace veska
