/*
 * Turns keysym names into fake key presses and releases through XTest, over one X connection that
 * is opened at first use and shared by later calls.
 */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <stdexcept>

#include "BenchDesktop.h"

namespace veska::bench {

namespace {

Display* injector() {
    static Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        throw std::runtime_error("no X display");
    }
    return display;
}

void send(const std::string& keysym, bool press) {
    Display* display = injector();
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, XStringToKeysym(keysym.c_str())), press ? True : False,
                      CurrentTime);
    // Xlib buffers requests; XSync sends them and waits until the server has processed them, which
    // the callers' timing relies on.
    XSync(display, False);
}

}  // namespace

void pressKey(const std::string& keysym) { send(keysym, true); }
void releaseKey(const std::string& keysym) { send(keysym, false); }

}  // namespace veska::bench
