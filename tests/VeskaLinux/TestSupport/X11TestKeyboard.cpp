/*
 * Turns keysym names into the server's keycodes and sends fake key events and key grabs over one
 * connection, opened by the constructor and closed by the destructor. Requests are followed by an
 * XSync, so their effect is in place, and a refused grab known, when the call returns.
 */
#include "TestSupport/X11TestKeyboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <stdexcept>

namespace veska::testkit {

struct X11TestKeyboard::Connection {
    Display* display = nullptr;
};

X11TestKeyboard::X11TestKeyboard() : connection_(std::make_unique<Connection>()) {
    connection_->display = XOpenDisplay(nullptr);
    if (connection_->display == nullptr) {
        throw std::runtime_error("no X display for the test keyboard");
    }
}

X11TestKeyboard::~X11TestKeyboard() { XCloseDisplay(connection_->display); }

std::uint32_t X11TestKeyboard::keycode(const std::string& keysym) const {
    const KeySym sym = XStringToKeysym(keysym.c_str());
    const KeyCode code = XKeysymToKeycode(connection_->display, sym);
    // XStringToKeysym gives NoSymbol for an unknown name, and XKeysymToKeycode gives 0 for a
    // keysym that no key of the current layout carries.
    if (sym == NoSymbol || code == 0) {
        throw std::runtime_error("no key for " + keysym);
    }
    return code;
}

namespace {
// Xlib's error handler is a plain function without user data, so the result passes through this
// variable.
int grabError = 0;
int recordGrabError(Display*, XErrorEvent* event) {
    grabError = event->error_code;
    return 0;
}
}  // namespace

bool X11TestKeyboard::grabWithControlAlt(const std::string& keysym) {
    Display* display = connection_->display;
    // Errors of earlier requests are drained to the previous handler first, so they don't count as
    // a refused grab.
    XSync(display, False);
    grabError = 0;
    XErrorHandler previous = XSetErrorHandler(&recordGrabError);
    XGrabKey(display, static_cast<int>(keycode(keysym)), ControlMask | Mod1Mask, DefaultRootWindow(display), False,
             GrabModeAsync, GrabModeAsync);
    // XGrabKey only queues the request; its error arrives during this sync, while the recording
    // handler is still set.
    XSync(display, False);
    XSetErrorHandler(previous);
    return grabError == 0;
}

void X11TestKeyboard::ungrabAll() {
    XUngrabKey(connection_->display, AnyKey, AnyModifier, DefaultRootWindow(connection_->display));
    XSync(connection_->display, False);
}

void X11TestKeyboard::press(const std::string& keysym) {
    XTestFakeKeyEvent(connection_->display, keycode(keysym), True, CurrentTime);
    XSync(connection_->display, False);
}

void X11TestKeyboard::release(const std::string& keysym) {
    XTestFakeKeyEvent(connection_->display, keycode(keysym), False, CurrentTime);
    XSync(connection_->display, False);
}

}  // namespace veska::testing
