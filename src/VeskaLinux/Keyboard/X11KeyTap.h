#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VeskaCore/Support/Result.h"

namespace veska {

// What a key does, as far as the gesture machine cares.
enum class KeyRole : std::uint8_t {
    key,            // an ordinary key
    control,        // Control_L / Control_R
    option,         // Alt / Meta
    command,        // Super / Hyper
    shift,          // Shift_L / Shift_R
    otherModifier,  // Caps Lock, Num Lock, AltGr…: changes the flags, not the machine's set
};

// One physical key event seen by the tap. `fromXTest`: injected through the XTest device (by us, a test tool
// or assistive software).
struct RawKeyEvent {
    std::uint32_t xKeycode = 0;
    bool pressed = false;
    bool fromXTest = false;
};

// Listens to every key of the X server through XInput2 raw events on the root window, on a connection of its
// own: listen-only, so no event is ever withheld from the applications. Raw events carry no focus or grab, so
// the tap sees keys whichever window has the focus.
//
// The owner watches fileDescriptor() for readability (the Qt side uses a socket notifier) and then calls
// readPending() until it returns nothing. One thread (the main thread) uses the tap. This type keeps Xlib out of
// its header, so Qt code may include it.
class X11KeyTap {
public:
    using KeysDown = std::bitset<256>;

    // Error: no X11 display, or a server without XInput 2.2.
    static Result<std::unique_ptr<X11KeyTap>, std::string> open(const char* displayName = nullptr);
    ~X11KeyTap();
    X11KeyTap(const X11KeyTap&) = delete;
    X11KeyTap& operator=(const X11KeyTap&) = delete;

    int fileDescriptor() const;
    // Every key event received so far, oldest first. Keyboard-mapping changes are applied on the way.
    std::vector<RawKeyEvent> readPending();
    KeyRole roleOf(std::uint32_t xKeycode) const;
    // The keys the server holds down right now (a round trip). Events that happened before that moment but
    // were not read yet are queued for the next readPending(); queuedKeys() names their keys, whose state the
    // snapshot is ahead of.
    KeysDown keysDown();
    KeysDown queuedKeys() const;
    // The server went away; the tap delivers nothing more.
    bool lost() const;

private:
    struct Connection;
    explicit X11KeyTap(std::unique_ptr<Connection> connection);
    void readInto(std::vector<RawKeyEvent>& events);

    std::unique_ptr<Connection> connection_;
};

}  // namespace veska
