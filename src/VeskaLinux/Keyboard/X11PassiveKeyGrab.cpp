/*
 * Grabs one key with its modifiers on the root window and reports its presses and releases with
 * 64-bit times. grab() releases the earlier combination, builds the modifier mask from the
 * server's mapping and requests the key once per combination of Caps Lock and Num Lock states. Its
 * keycode is stored only when all requests succeed, and that stored value is what isGrabbed(),
 * ungrab() and readPending() go by. Successive grabs share one connection and one timeline.
 */
#include "VeskaLinux/Keyboard/X11PassiveKeyGrab.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <array>
#include <optional>

#include "VeskaLinux/Keyboard/KeyEventTimeline.h"
#include "VeskaLinux/X11/X11Support.h"

namespace veska {

struct X11PassiveKeyGrab::Connection {
    x11::DisplayHandle display;
    // Empty while no grab is active; `mask` and `locks` count only when this is set.
    std::optional<unsigned int> keycode;
    unsigned int mask = 0;
    // The lock-key states grabbed with it, kept so the ungrab matches the grab even if the mapping changed.
    std::array<unsigned int, 4> locks{};
    KeyEventTimeline timeline;
};

namespace x11_passive_key_grab_detail {

// The modifier bit (Mod1…Mod5) that a key with this keysym sets, or `fallback` when none does.
unsigned int modifierMaskOf(Display* display, KeySym keysym, unsigned int fallback) {
    const KeyCode keycode = XKeysymToKeycode(display, keysym);
    XModifierKeymap* map = XGetModifierMapping(display);
    unsigned int mask = 0;
    // XKeysymToKeycode gives 0 when no key has the keysym. Unused slots of the map are 0 as well,
    // so searching for 0 would match a slot that holds no key.
    if (map != nullptr && keycode != 0) {
        for (int modifier = 0; modifier < 8 && mask == 0; ++modifier) {
            for (int i = 0; i < map->max_keypermod; ++i) {
                // The map has eight rows of max_keypermod keycodes: Shift, Lock, Control, then
                // Mod1 to Mod5. With two keys per row, index 6 is the start of row 3, giving mask
                // 8, which is Mod1Mask.
                if (map->modifiermap[modifier * map->max_keypermod + i] == keycode) {
                    mask = 1u << modifier;
                    break;
                }
            }
        }
    }
    if (map != nullptr) {
        XFreeModifiermap(map);
    }
    return mask != 0 ? mask : fallback;
}

}  // namespace x11_passive_key_grab_detail

Result<std::unique_ptr<X11PassiveKeyGrab>, std::string> X11PassiveKeyGrab::open(const char* displayName) {
    auto opened = x11::openDisplay(displayName);
    if (!opened) {
        return fail(opened.error());
    }
    auto connection = std::make_unique<Connection>();
    connection->display = std::move(opened.value());
    Bool supported = False;
    // Where the server supports it, a held key then repeats only its press and sends one release
    // at the end. Otherwise each repeat would bring a release too and look like a new tap.
    XkbSetDetectableAutoRepeat(connection->display.get(), True, &supported);
    return std::unique_ptr<X11PassiveKeyGrab>(new X11PassiveKeyGrab(std::move(connection)));
}

X11PassiveKeyGrab::X11PassiveKeyGrab(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

X11PassiveKeyGrab::~X11PassiveKeyGrab() { ungrab(); }

Result<Ok, std::string> X11PassiveKeyGrab::grab(std::uint32_t xKeycode, HotkeyModifiers modifiers) {
    using x11_passive_key_grab_detail::modifierMaskOf;
    // The earlier combination goes first, even if the new one then fails; after an error nothing
    // is grabbed.
    ungrab();
    Display* display = connection_->display.get();
    if (x11::connectionLost(display)) {
        return fail(std::string("the X server went away"));
    }
    unsigned int mask = 0;
    if (modifiers.contains(HotkeyModifiers::control)) {
        mask |= ControlMask;
    }
    if (modifiers.contains(HotkeyModifiers::option)) {
        // Control and Shift have fixed bits, but Alt and Super sit on whichever Mod bit the
        // mapping gives them.
        mask |= modifierMaskOf(display, XK_Alt_L, Mod1Mask);
    }
    if (modifiers.contains(HotkeyModifiers::command)) {
        mask |= modifierMaskOf(display, XK_Super_L, Mod4Mask);
    }
    if (modifiers.contains(HotkeyModifiers::shift)) {
        mask |= ShiftMask;
    }
    // The grab must hold whatever the lock keys' state, which the server folds into the modifier state.
    const unsigned int numLock = modifierMaskOf(display, XK_Num_Lock, Mod2Mask);
    // The server matches the modifier state exactly, so each lock state needs its own grab. For
    // Ctrl+Alt with Alt on Mod1 and Num Lock on Mod2, the masks are 12, 14, 28 and 30.
    const std::array<unsigned int, 4> locks{0u, LockMask, numLock, LockMask | numLock};
    const Window root = DefaultRootWindow(display);
    int error = 0;
    {
        x11::ErrorTrap trap(display);
        for (unsigned int lock : locks) {
            // The async modes keep keyboard and pointer events flowing during the grab; a
            // synchronous grab would freeze them until the client allowed more.
            XGrabKey(display, static_cast<int>(xKeycode), mask | lock, root, False, GrabModeAsync, GrabModeAsync);
        }
        error = trap.sync();
    }
    if (error != 0) {
        x11::ErrorTrap trap(display);
        // Some of the four grabs may have succeeded, so all are undone; releasing one that was not
        // held does nothing.
        for (unsigned int lock : locks) {
            XUngrabKey(display, static_cast<int>(xKeycode), mask | lock, root);
        }
        trap.sync();
        // BadAccess is the X error for a key and modifier state that another client has already
        // grabbed.
        return fail(error == BadAccess ? std::string("the combination is taken by another application")
                                       : "the X server refused the grab (error " + std::to_string(error) + ")");
    }
    connection_->keycode = xKeycode;
    connection_->mask = mask;
    connection_->locks = locks;
    return Ok{};
}

void X11PassiveKeyGrab::ungrab() {
    if (!connection_->keycode) {
        return;
    }
    Display* display = connection_->display.get();
    // With the connection gone there is no server to ask, so only the local record is cleared.
    if (!x11::connectionLost(display)) {
        x11::ErrorTrap trap(display);
        for (unsigned int lock : connection_->locks) {
            XUngrabKey(display, static_cast<int>(*connection_->keycode), connection_->mask | lock,
                       DefaultRootWindow(display));
        }
        trap.sync();
    }
    connection_->keycode.reset();
}

bool X11PassiveKeyGrab::isGrabbed() const { return connection_->keycode.has_value(); }

int X11PassiveKeyGrab::fileDescriptor() const { return ConnectionNumber(connection_->display.get()); }

bool X11PassiveKeyGrab::lost() const { return x11::connectionLost(connection_->display.get()); }

std::vector<X11PassiveKeyGrab::TimedEdge> X11PassiveKeyGrab::readPending() {
    std::vector<TimedEdge> edges;
    Display* display = connection_->display.get();
    // lost() is asked first, so XPending is not called on a connection known to be dead.
    while (!lost() && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            continue;
        }
        // Only the grabbed combination sends key events to this connection; one grabbed before may still
        // deliver a release after a new grab replaced it, and counts for nothing.
        if ((event.type == KeyPress || event.type == KeyRelease) && connection_->keycode &&
            event.xkey.keycode == *connection_->keycode) {
            // Only accepted events advance the timeline. Repeated presses of a held key are passed
            // on as further pressed edges, not merged.
            edges.push_back({event.type == KeyPress ? Edge::pressed : Edge::released,
                             connection_->timeline.place(static_cast<std::uint32_t>(event.xkey.time))});
        }
    }
    return edges;
}

}  // namespace veska
