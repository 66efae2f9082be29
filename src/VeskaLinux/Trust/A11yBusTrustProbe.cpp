/*
 * Answers a trust sample by joining the caller's word on synthesised input with a property read
 * over the session bus. Each sample keeps its own callback in a lambda, so several may be pending
 * together.
 */
#include "VeskaLinux/Trust/A11yBusTrustProbe.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTimer>

namespace veska {

namespace a11y_trust_detail {

// The bus launcher answers at once; a hung one must not leave the watcher without a sample for long.
constexpr int kAnswerTimeoutMs = 1500;

}  // namespace a11y_trust_detail

A11yBusTrustProbe::A11yBusTrustProbe(std::function<bool()> synthesisedInputAvailable, QObject* parent)
    : QObject(parent), synthesisedInputAvailable_(std::move(synthesisedInputAvailable)) {}

void A11yBusTrustProbe::sample(std::function<void(TrustRelaunch::Trust)> done) {
    // Asked when the sample starts, not when the bus answers; an empty function counts as false.
    const bool postEvent = synthesisedInputAvailable_ && synthesisedInputAvailable_();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // The zero timer keeps the callback from running inside sample(), as on the bus path.
        QTimer::singleShot(0, this, [done = std::move(done), postEvent] { done({false, postEvent}); });
        return;
    }
    QDBusMessage request =
        QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get");
    request << QString("org.a11y.Status") << QString("IsEnabled");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(request, a11y_trust_detail::kAnswerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [done = std::move(done), postEvent](QDBusPendingCallWatcher* call) {
                QDBusPendingReply<QDBusVariant> reply = *call;
                // Deleted later because the watcher is still emitting its signal here.
                call->deleteLater();
                bool enabled = false;
                if (reply.isValid()) {
                    const QVariant value = reply.value().variant();
                    // The type is checked first because toBool() alone would also turn a non-zero
                    // number into true.
                    enabled = value.metaType().id() == QMetaType::Bool && value.toBool();
                }
                done({enabled, postEvent});
            });
}

}  // namespace veska
