#include "VeskaLinux/X11/X11Support.h"

#include <X11/Xatom.h>

#include <map>
#include <mutex>
#include <string>

namespace veska::x11 {

namespace x11_support_detail {

struct ConnectionState {
    bool lost = false;
    bool trapping = false;
    // Errors answer requests by serial: one older than the trap belongs to code before it, so the trap needs no
    // round trip to drain them first.
    unsigned long trapFromSerial = 0;
    int firstError = 0;
};

// Recursive: closing a connection holds it while Xlib may still report that connection's errors to onError on
// the same thread.
std::recursive_mutex& registryMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// Connections opened by openDisplay(); Xlib's handlers are process-wide, so errors of other connections (if
// any other code uses Xlib) go to whatever handler was there before.
std::map<Display*, ConnectionState>& registry() {
    static std::map<Display*, ConnectionState> connections;
    return connections;
}

XErrorHandler previousHandler = nullptr;

int onError(Display* display, XErrorEvent* event) {
    {
        std::lock_guard lock(registryMutex());
        auto found = registry().find(display);
        if (found != registry().end()) {
            if (found->second.trapping && found->second.firstError == 0 &&
                event->serial >= found->second.trapFromSerial) {
                found->second.firstError = event->error_code;
            }
            return 0;
        }
    }
    return previousHandler != nullptr ? previousHandler(display, event) : 0;
}

void onConnectionLost(Display* display, void*) {
    std::lock_guard lock(registryMutex());
    auto found = registry().find(display);
    if (found != registry().end()) {
        found->second.lost = true;
    }
}

void installHandlerOnce() {
    static std::once_flag once;
    std::call_once(once, [] { previousHandler = XSetErrorHandler(&onError); });
}

}  // namespace x11_support_detail

void DisplayCloser::operator()(Display* display) const {
    if (display == nullptr) {
        return;
    }
    // Held across the close, so a connection opened meanwhile at the same address cannot lose its entry.
    std::lock_guard lock(x11_support_detail::registryMutex());
    XCloseDisplay(display);
    x11_support_detail::registry().erase(display);
}

Result<DisplayHandle, std::string> openDisplay(const char* name) {
    // Xlib's own locking, for connections used from a thread other than the one that opened them.
    static std::once_flag threads;
    std::call_once(threads, [] { XInitThreads(); });
    x11_support_detail::installHandlerOnce();
    Display* display = XOpenDisplay(name);
    if (display == nullptr) {
        const char* shown = name != nullptr ? name : XDisplayName(nullptr);
        return fail(std::string("no X11 display") +
                    (shown != nullptr && *shown != '\0' ? " at " + std::string(shown) : "") +
                    " (a Wayland session, or no display at all)");
    }
    {
        std::lock_guard lock(x11_support_detail::registryMutex());
        x11_support_detail::registry()[display] = {};
    }
    XSetIOErrorExitHandler(display, &x11_support_detail::onConnectionLost, nullptr);
    return DisplayHandle(display);
}

bool connectionLost(Display* display) {
    std::lock_guard lock(x11_support_detail::registryMutex());
    auto found = x11_support_detail::registry().find(display);
    return found == x11_support_detail::registry().end() || found->second.lost;
}

ErrorTrap::ErrorTrap(Display* display) : display_(display) {
    std::lock_guard lock(x11_support_detail::registryMutex());
    auto& state = x11_support_detail::registry()[display_];
    state.trapping = true;
    state.trapFromSerial = XNextRequest(display_);
    state.firstError = 0;
}

ErrorTrap::~ErrorTrap() {
    // Each sync is a blocking round trip (several per panel resize): one is owed only for requests sent since
    // the last reply, whose errors the trap would otherwise leave to whatever reads the connection next.
    if (XNextRequest(display_) - 1 > XLastKnownRequestProcessed(display_)) {
        XSync(display_, False);
    }
    std::lock_guard lock(x11_support_detail::registryMutex());
    auto found = x11_support_detail::registry().find(display_);
    if (found != x11_support_detail::registry().end()) {
        found->second.trapping = false;
    }
}

int ErrorTrap::sync() {
    XSync(display_, False);
    std::lock_guard lock(x11_support_detail::registryMutex());
    auto found = x11_support_detail::registry().find(display_);
    return found != x11_support_detail::registry().end() ? found->second.firstError : 0;
}

std::optional<std::vector<unsigned long>> cardinalProperty(Display* display, Window window, Atom property, Atom type) {
    Atom actualType = 0;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    ErrorTrap trap(display);
    const int status = XGetWindowProperty(display, window, property, 0, 64, False, type, &actualType, &actualFormat,
                                          &count, &remaining, &data);
    const int error = trap.sync();
    std::optional<std::vector<unsigned long>> values;
    if (status == Success && error == 0 && data != nullptr && actualType == type && actualFormat == 32) {
        // Xlib hands format-32 items as longs.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        values.emplace(items, items + count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return values;
}

}  // namespace veska::x11
