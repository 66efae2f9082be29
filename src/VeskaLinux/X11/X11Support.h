#pragma once

// Shared plumbing of the X11 layers. This header includes Xlib: include it only from X11*.cpp files, which the
// build keeps Qt-free and out of unity builds (Xlib's macros Bool, Status, None, KeyPress break other code).

#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VeskaCore/Support/Result.h"

namespace veska::x11 {

struct DisplayCloser {
    void operator()(Display* display) const;
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// Opens a connection of its own for one layer (never Qt's). The connection's X errors never reach Xlib's
// default handler, which would end the process: they are dropped, or collected by an ErrorTrap. A server that
// goes away marks the connection lost instead of ending the process (check connectionLost() after a failed
// call). `name` null means $DISPLAY. Error: why no connection could be made.
Result<DisplayHandle, std::string> openDisplay(const char* name = nullptr);
bool connectionLost(Display* display);

// Collects the X errors of one connection while it lives, for requests whose failure is an answer (a grab
// that another client holds, a window that vanished). Only errors of requests sent while it lives count; making
// one costs no round trip, and ending one costs one only when a request sent since the last sync() is unanswered.
// Thread of the connection's user only; not nested.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits until the server has handled every request sent so far; returns the first error code seen since
    // the trap was made (0: none).
    int sync();

private:
    Display* display_;
};

// A property of a window as 32-bit items (XIDs, cardinals), or nothing when the window or property is missing.
std::optional<std::vector<unsigned long>> cardinalProperty(Display* display, Window window, Atom property, Atom type);

}  // namespace veska::x11
