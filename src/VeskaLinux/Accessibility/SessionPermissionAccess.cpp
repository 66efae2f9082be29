/*
 * Answers what this desktop session permits, from the environment, a microphone probe and the
 * accessibility status property on the session bus. Enabling accessibility writes the same
 * property that the enabled check reads. When the object was made with the accessibility bus
 * missing, both return before any bus traffic, and the reason text is the same one the interface
 * can ask for separately.
 */
#include "VeskaLinux/Accessibility/SessionPermissionAccess.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

#include <cstdlib>
#include <string>

#include "VeskaLinux/Audio/PulseServerProbe.h"

namespace veska {

namespace session_permission_detail {

constexpr int kBusTimeoutMs = 1000;

// Leaves the arguments to the caller: Get takes the interface and property names, Set takes those
// two and then the new value.
QDBusMessage a11yPropertyCall(const QString& method) {
    return QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                          QStringLiteral("org.freedesktop.DBus.Properties"), method);
}

}  // namespace session_permission_detail

SessionPermissionAccess::SessionPermissionAccess(Display display, MicrophoneProbe microphone, AccessibilityBus bus)
    : display_(display), microphone_(std::move(microphone)), bus_(bus) {
    // An empty std::function throws when called, so the default is put in here and
    // microphoneAnswers() can call without a check.
    if (!microphone_) {
        microphone_ = [] { return PulseServerProbe::answers(); };
    }
}

SessionPermissionAccess::Display SessionPermissionAccess::displayOfSession() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* sessionType = std::getenv("XDG_SESSION_TYPE");
    // Wayland is tested first because a Wayland session usually names an X display too, for
    // XWayland: WAYLAND_DISPLAY=wayland-0 with DISPLAY=:0 gives wayland. An empty variable counts
    // as unset.
    if ((wayland != nullptr && wayland[0] != '\0') ||
        (sessionType != nullptr && std::string(sessionType) == "wayland")) {
        return Display::wayland;
    }
    const char* x11 = std::getenv("DISPLAY");
    return x11 != nullptr && x11[0] != '\0' ? Display::x11 : Display::none;
}

bool SessionPermissionAccess::microphoneAnswers() { return microphone_(); }

bool SessionPermissionAccess::accessibilityEnabled() {
    using namespace session_permission_detail;
    // The session bus may still say "enabled" for a bus this process cannot reach (AT_SPI_BUS_ADDRESS naming a
    // dead socket): a grant that inserts nothing is no grant.
    if (bus_ == AccessibilityBus::missing) {
        return false;
    }
    QDBusMessage call = a11yPropertyCall(QStringLiteral("Get"));
    call << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kBusTimeoutMs);
    // An error or a timeout arrives as a message of another type and reads as not enabled. The
    // empty check must come before constFirst().
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return false;
    }
    // Get wraps the property in a D-Bus variant. Anything but a real boolean inside counts as not
    // enabled, even a value Qt would convert to true.
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    return value.typeId() == QMetaType::Bool && value.toBool();
}

Result<Ok, std::string> SessionPermissionAccess::enableAccessibility() {
    using namespace session_permission_detail;
    if (bus_ == AccessibilityBus::missing) {
        return fail(std::string(kNoBusText));
    }
    if (!QDBusConnection::sessionBus().isConnected()) {
        return fail(std::string("no session bus"));
    }
    QDBusMessage call = a11yPropertyCall(QStringLiteral("Set"));
    // Set expects a variant as its third argument; without the QDBusVariant wrapper the value
    // would travel as a bare boolean and not match the signature.
    call << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
         << QVariant::fromValue(QDBusVariant(QVariant(true)));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kBusTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return fail(reply.errorMessage().isEmpty() ? std::string("the accessibility bus did not answer")
                                                   : reply.errorMessage().toStdString());
    }
    // Success means that the Set call was accepted; the property is not read back here.
    return Ok{};
}

std::optional<std::string> SessionPermissionAccess::whyUngrantable(Permission permission) {
    if (permission == Permission::accessibility && bus_ == AccessibilityBus::missing) {
        return std::string(kNoBusText);
    }
    return std::nullopt;
}

}  // namespace veska
