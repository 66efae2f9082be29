/*
 * Finds the address of the accessibility bus and checks, with plain libdbus and Xlib calls, that a
 * daemon answers there. The address comes from the environment, else from the X root window, else
 * from a call over the session bus. Both the session bus and the accessibility bus are tried
 * through a private connection that must answer a greeting. Failures travel up as text, each level
 * adding its context, and the public functions return that text, or nothing when the bus answered.
 */
#include "VeskaLinux/Accessibility/X11AccessibilityBusProbe.h"

#include <X11/Xatom.h>
#include <dbus/dbus.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <utility>

#include "VeskaCore/Support/Result.h"
#include "VeskaLinux/X11/X11Support.h"

namespace veska {

namespace x11_a11y_bus_detail {

struct PrivateConnectionCloser {
    void operator()(DBusConnection* connection) const {
        // A private connection must be closed before its last reference goes.
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
using PrivateConnection = std::unique_ptr<DBusConnection, PrivateConnectionCloser>;

struct MessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// Owns a DBusError, whose message libdbus allocates. Copying is disabled because two copies would
// free the same message.
class BusError {
public:
    BusError() { dbus_error_init(&error_); }
    ~BusError() { dbus_error_free(&error_); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;

    // libdbus wants an unset error to write into. Freeing also resets it, so one object can serve
    // several calls.
    DBusError* out() {
        dbus_error_free(&error_);
        return &error_;
    }
    // Returns a copy, which outlives this object; the fallback covers failures for which libdbus
    // set no message.
    std::string text(const char* fallback) const {
        return dbus_error_is_set(&error_) && error_.message != nullptr ? std::string(error_.message) : fallback;
    }

private:
    DBusError error_;
};

// An empty variable counts as unset. The pointer belongs to the environment and must not be freed.
const char* environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// Sends `call` and waits for its answer at most `timeoutMs` in all. Not dbus_connection_send_with_reply_and_block():
// while a new connection authenticates it polls without a time limit, so a daemon that accepts and never speaks
// would hold the caller for good.
Result<Message, std::string> answerWithin(DBusConnection* connection, DBusMessage* call, int timeoutMs) {
    DBusPendingCall* raw = nullptr;
    // libdbus can report success and still leave the pending call null when the connection is
    // already disconnected, so both are checked.
    if (!dbus_connection_send_with_reply(connection, call, &raw, timeoutMs) || raw == nullptr) {
        return fail(std::string("the connection is closed"));
    }
    const std::unique_ptr<DBusPendingCall, void (*)(DBusPendingCall*)> pending(raw, dbus_pending_call_unref);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Each pass waits only for what is left of the deadline, so unrelated messages cannot extend
    // it: with 500 ms allowed and 200 ms gone, the next wait is at most 300 ms. Stopping at zero
    // also keeps a negative value from reaching libdbus, where -1 means no limit.
    while (!dbus_pending_call_get_completed(pending.get())) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // Replies complete their pending call when dispatched; nothing else is listened for here.
        if (left <= 0 || !dbus_connection_read_write_dispatch(connection, static_cast<int>(left))) {
            break;
        }
    }
    // Completion is asked again instead of inferred from how the loop ended, since the last
    // dispatch may have delivered the reply and reported a disconnect together.
    if (!dbus_pending_call_get_completed(pending.get())) {
        dbus_pending_call_cancel(pending.get());
        return fail(dbus_connection_get_is_connected(connection)
                        ? "no answer within " + std::to_string(timeoutMs) + " ms"
                        : std::string("the connection closed"));
    }
    // Stealing hands the reply's reference to this function, so Message must release it.
    Message reply(dbus_pending_call_steal_reply(pending.get()));
    if (!reply) {
        return fail(std::string("no answer"));
    }
    BusError error;
    // An error answer also completes the call. Turning it into a failure here means callers
    // receive only successful replies.
    if (dbus_set_error_from_message(error.out(), reply.get())) {
        return fail(error.text("an error answer"));
    }
    return reply;
}

// A private connection to the daemon at `address` that has answered its greeting; the error says why not.
Result<PrivateConnection, std::string> greeted(const std::string& address, int timeoutMs) {
    BusError error;
    DBusConnection* const raw = dbus_connection_open_private(address.c_str(), error.out());
    if (raw == nullptr) {
        return fail(error.text("no connection"));
    }
    // From here on the handle closes the connection on every return path; `raw` is only borrowed.
    PrivateConnection connection(raw);
    // Only connections shared through dbus_bus_get() end the process when the daemon goes; say so all the same.
    dbus_connection_set_exit_on_disconnect(raw, FALSE);
    // The greeting by hand: dbus_bus_register() would wait without a bound.
    const Message hello(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"));
    if (!hello) {
        return fail(std::string("out of memory"));
    }
    // Only the arrival of the answer matters; its content, the connection's unique name, is
    // dropped. The bus requires this greeting before it accepts other calls, so GetAddress depends
    // on it.
    auto answer = answerWithin(raw, hello.get(), timeoutMs);
    if (!answer) {
        return fail("no answer to the greeting: " + answer.error());
    }
    return connection;
}

// The root window's AT_SPI_BUS property, which the bus launcher sets on an X display.
std::optional<std::string> rootWindowAddress() {
    auto opened = x11::openDisplay();
    if (!opened) {
        return std::nullopt;
    }
    Display* const display = opened.value().get();
    // True means look up only: None says that no client has ever created this atom on the server,
    // so the property cannot exist.
    const Atom property = XInternAtom(display, "AT_SPI_BUS", True);
    if (property == None) {
        return std::nullopt;
    }
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so 4096 allows 16384 bytes. A property of another type still
    // returns Success but with no items, which the check below rejects.
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 4096, False, XA_STRING,
                                          &type, &format, &items, &remaining, &data);
    std::optional<std::string> address;
    if (status == Success && data != nullptr && format == 8 && items > 0) {
        address = std::string(reinterpret_cast<const char*>(data), items);
    }
    // Xlib may allocate a buffer even for an empty value, so it is freed whether or not an address
    // was taken.
    if (data != nullptr) {
        XFree(data);
    }
    return address;
}

// The address the session bus's `org.a11y.Bus` gives; the error says why there is none.
Result<std::string, std::string> sessionBusAddress() {
    const char* const session = environmentValue("DBUS_SESSION_BUS_ADDRESS");
    if (session == nullptr) {
        return fail(std::string("no session bus (DBUS_SESSION_BUS_ADDRESS is not set)"));
    }
    // The greeting and the address request have separate time limits, so the waits for the two
    // answers can add up. The connection is closed when this function returns.
    auto connection = greeted(session, X11AccessibilityBusProbe::kGreetingTimeoutMs);
    if (!connection) {
        return fail("the session bus does not answer: " + connection.error());
    }
    const Message call(dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
    if (!call) {
        return fail(std::string("out of memory"));
    }
    auto reply = answerWithin(connection.value().get(), call.get(), X11AccessibilityBusProbe::kAddressTimeoutMs);
    if (!reply) {
        return fail("the session bus offers no accessibility bus: " + reply.error());
    }
    BusError error;
    const char* address = nullptr;
    if (!dbus_message_get_args(reply.value().get(), error.out(), DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID) ||
        address == nullptr || address[0] == '\0') {
        return fail(std::string("the session bus's accessibility bus has no address"));
    }
    // `address` points into the reply, which is released on return, so the text must be copied
    // out.
    return std::string(address);
}

}  // namespace x11_a11y_bus_detail

// The connection exists only for the test and is closed again before this returns.
std::optional<std::string> X11AccessibilityBusProbe::unansweredReason(const std::string& address, int timeoutMs) {
    auto connection = x11_a11y_bus_detail::greeted(address, timeoutMs);
    if (!connection) {
        return connection.error();
    }
    return std::nullopt;
}

// The first source that yields an address decides. If AT_SPI_BUS_ADDRESS names a dead socket, the
// result is that failure, and neither the root window nor the session bus is asked.
std::optional<std::string> X11AccessibilityBusProbe::unreachableReason() {
    using namespace x11_a11y_bus_detail;
    std::string address;
    std::string where;
    std::optional<std::string> fromRoot;
    const char* const fromEnvironment = environmentValue("AT_SPI_BUS_ADDRESS");
    // The root window is read only when an X display is named and no Wayland one is.
    if (fromEnvironment == nullptr && environmentValue("DISPLAY") != nullptr &&
        environmentValue("WAYLAND_DISPLAY") == nullptr) {
        fromRoot = rootWindowAddress();
    }
    if (fromEnvironment != nullptr) {
        address = fromEnvironment;
        where = "AT_SPI_BUS_ADDRESS";
    } else if (fromRoot) {
        address = std::move(*fromRoot);
        where = "the root window's AT_SPI_BUS";
    } else {
        // With no address from the session bus there is nothing to greet, so its own reason is
        // returned unchanged.
        auto fromSession = sessionBusAddress();
        if (!fromSession) {
            return fromSession.error();
        }
        address = std::move(fromSession.value());
        where = "org.a11y.Bus";
    }
    if (auto unanswered = unansweredReason(address, kGreetingTimeoutMs)) {
        return "the accessibility bus at " + address + " (from " + where + ") does not answer: " + *unanswered;
    }
    return std::nullopt;
}

}  // namespace veska
