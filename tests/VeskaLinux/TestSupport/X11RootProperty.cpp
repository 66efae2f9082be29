/*
 * Deletes a named property of the default root window over a short-lived connection to the display
 * $DISPLAY names, and throws when none opens.
 */
#include "TestSupport/X11RootProperty.h"

#include <X11/Xlib.h>

#include <stdexcept>

namespace veska::testkit {

void deleteRootWindowProperty(const std::string& name) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        throw std::runtime_error("no X display");
    }
    XDeleteProperty(display, DefaultRootWindow(display), XInternAtom(display, name.c_str(), False));
    XSync(display, False);
    XCloseDisplay(display);
}

}  // namespace veska::testing
