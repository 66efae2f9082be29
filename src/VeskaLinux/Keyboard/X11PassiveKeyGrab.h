#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VeskaCore/Support/Result.h"
#include "VeskaInput/Hotkey/HotkeyModifiers.h"

namespace veska {

// A passive grab of one key combination on the root window (XGrabKey), on a connection of its own, for every
// state of Caps Lock and Num Lock, with detectable auto-repeat (a held key repeats presses, then releases
// once). A combination another client holds makes grab() fail, reported by the server and trapped, never an
// end of the process. Xlib stays out of this header. One thread (the main thread) uses it.
class X11PassiveKeyGrab {
public:
    enum class Edge : std::uint8_t { pressed, released };
    // An edge and the server's time of it, in milliseconds on a KeyEventTimeline of this connection.
    struct TimedEdge {
        Edge edge;
        std::uint64_t atMs;
    };

    // Error: no X11 display.
    static Result<std::unique_ptr<X11PassiveKeyGrab>, std::string> open(const char* displayName = nullptr);
    ~X11PassiveKeyGrab();
    X11PassiveKeyGrab(const X11PassiveKeyGrab&) = delete;
    X11PassiveKeyGrab& operator=(const X11PassiveKeyGrab&) = delete;

    // Grabs X keycode + modifiers (control → Control, option → Alt, command → Super, shift → Shift; fn is
    // ignored) in place of any earlier grab. On failure nothing stays grabbed. Error: why.
    Result<Ok, std::string> grab(std::uint32_t xKeycode, HotkeyModifiers modifiers);
    void ungrab();
    bool isGrabbed() const;

    int fileDescriptor() const;
    // The grabbed combination's presses and releases received so far, oldest first.
    std::vector<TimedEdge> readPending();
    bool lost() const;

private:
    struct Connection;
    explicit X11PassiveKeyGrab(std::unique_ptr<Connection> connection);

    std::unique_ptr<Connection> connection_;
};

}  // namespace veska
