/*
 * Selects XInput2 raw key events on the root window and turns them into plain records marked with
 * whether XTest injected them. readInto() is the one place that takes events off the connection.
 * readPending() hands them to the caller, while keysDown() parks them in `queued`; the next
 * readPending() returns those first, so the order of events is kept. A role table, rebuilt when
 * the keyboard mapping changes, answers roleOf() without a request to the server.
 */
#include "VeskaLinux/Keyboard/X11KeyTap.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <array>
#include <cstring>

#include "VeskaLinux/X11/X11Support.h"

namespace veska {

// `roles` is indexed by X keycode. `xtestDevices` is filled once, in open(). `queued` holds events
// read during keysDown() that no caller has received yet.
struct X11KeyTap::Connection {
    x11::DisplayHandle display;
    int xiOpcode = 0;
    std::vector<int> xtestDevices;
    std::array<KeyRole, 256> roles{};
    std::vector<RawKeyEvent> queued;
};

namespace x11_key_tap_detail {

// Left and right keys share a role, so either side completes a chord. Lock and level-shift keys
// get a role of their own; as ordinary keys they would reach the gesture machine as typed keys.
KeyRole roleOfKeysym(KeySym keysym) {
    switch (keysym) {
        case XK_Control_L:
        case XK_Control_R:
            return KeyRole::control;
        case XK_Alt_L:
        case XK_Alt_R:
        case XK_Meta_L:
        case XK_Meta_R:
            return KeyRole::option;
        case XK_Super_L:
        case XK_Super_R:
        case XK_Hyper_L:
        case XK_Hyper_R:
            return KeyRole::command;
        case XK_Shift_L:
        case XK_Shift_R:
            return KeyRole::shift;
        case XK_Caps_Lock:
        case XK_Shift_Lock:
        case XK_Num_Lock:
        case XK_Scroll_Lock:
        case XK_ISO_Level3_Shift:
        case XK_ISO_Level5_Shift:
        case XK_Mode_switch:
            return KeyRole::otherModifier;
        default:
            return KeyRole::key;
    }
}

void loadRoles(Display* display, std::array<KeyRole, 256>& roles) {
    int minKeycode = 0;
    int maxKeycode = 0;
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    // Clears the roles of an earlier mapping; keycodes outside the server's range stay ordinary
    // keys.
    roles.fill(KeyRole::key);
    for (int keycode = minKeycode; keycode <= maxKeycode && keycode < 256; ++keycode) {
        // Group 0, level 0 is the unshifted symbol of the first layout, so a key's role does not
        // depend on the active layout or on the modifiers held.
        roles[static_cast<std::size_t>(keycode)] =
            roleOfKeysym(XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0));
    }
}

// The X server exposes XTest input as slave keyboards with "XTEST" in their name. Their ids are
// later compared with the source of each raw event. If the query returns no list, the result is
// empty and no event is marked as injected.
std::vector<int> xtestKeyboards(Display* display) {
    std::vector<int> ids;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        if (devices[i].use == XISlaveKeyboard && devices[i].name != nullptr &&
            std::strstr(devices[i].name, "XTEST") != nullptr) {
            ids.push_back(devices[i].deviceid);
        }
    }
    if (devices != nullptr) {
        XIFreeDeviceInfo(devices);
    }
    return ids;
}

}  // namespace x11_key_tap_detail

Result<std::unique_ptr<X11KeyTap>, std::string> X11KeyTap::open(const char* displayName) {
    auto opened = x11::openDisplay(displayName);
    if (!opened) {
        return fail(opened.error());
    }
    auto connection = std::make_unique<Connection>();
    connection->display = std::move(opened.value());
    Display* display = connection->display.get();
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &connection->xiOpcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success) {
        return fail(std::string("the X server lacks XInput 2.2, so keys cannot be watched"));
    }
    connection->xtestDevices = x11_key_tap_detail::xtestKeyboards(display);
    x11_key_tap_detail::loadRoles(display, connection->roles);

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    // Master devices only: selecting all devices would report a key once for the slave and again
    // for its master. The event's sourceid still names the slave, which the XTest check needs.
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    x11::ErrorTrap trap(display);
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    // The selection is merely queued until now; a refusal comes back as an X error, which the sync
    // collects.
    if (trap.sync() != 0) {
        return fail(std::string("the X server refused raw key events"));
    }
    return std::unique_ptr<X11KeyTap>(new X11KeyTap(std::move(connection)));
}

X11KeyTap::X11KeyTap(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

X11KeyTap::~X11KeyTap() = default;

int X11KeyTap::fileDescriptor() const { return ConnectionNumber(connection_->display.get()); }

bool X11KeyTap::lost() const { return x11::connectionLost(connection_->display.get()); }

std::vector<RawKeyEvent> X11KeyTap::readPending() {
    // Parked events are older than anything still on the connection, so they lead. The clear()
    // makes the moved-from vector certainly empty.
    std::vector<RawKeyEvent> events = std::move(connection_->queued);
    connection_->queued.clear();
    readInto(events);
    return events;
}

void X11KeyTap::readInto(std::vector<RawKeyEvent>& events) {
    Display* display = connection_->display.get();
    if (lost()) {
        return;
    }
    // XPending reads what has arrived without blocking, so XNextEvent finds an event waiting and
    // does not stall the thread.
    while (XPending(display) > 0 && !lost()) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
            // Xlib's cached mapping must be refreshed first, since loadRoles() looks up its
            // keysyms there.
            XRefreshKeyboardMapping(&event.xmapping);
            x11_key_tap_detail::loadRoles(display, connection_->roles);
            continue;
        }
        if (event.type != GenericEvent || event.xcookie.extension != connection_->xiOpcode ||
            !XGetEventData(display, &event.xcookie)) {
            continue;
        }
        if (event.xcookie.evtype == XI_RawKeyPress || event.xcookie.evtype == XI_RawKeyRelease) {
            const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
            RawKeyEvent key;
            key.xKeycode = static_cast<std::uint32_t>(raw->detail);
            key.pressed = event.xcookie.evtype == XI_RawKeyPress;
            for (int id : connection_->xtestDevices) {
                key.fromXTest = key.fromXTest || raw->sourceid == id;
            }
            events.push_back(key);
        }
        // Each successful XGetEventData needs this call, for event types that are skipped too, or
        // the event data leaks.
        XFreeEventData(display, &event.xcookie);
    }
}

KeyRole X11KeyTap::roleOf(std::uint32_t xKeycode) const {
    return xKeycode < connection_->roles.size() ? connection_->roles[xKeycode] : KeyRole::key;
}

// Takes the snapshot first and then collects the events that came ahead of it, so queuedKeys() is
// meaningful after this call. A lost connection gives an empty set, which looks the same as no key
// being down.
X11KeyTap::KeysDown X11KeyTap::keysDown() {
    KeysDown down;
    if (lost()) {
        return down;
    }
    char keys[32] = {};
    XQueryKeymap(connection_->display.get(), keys);
    for (std::size_t i = 0; i < 256; ++i) {
        // The server sends one bit per keycode, lowest bit first: keycode 37 is bit 5 of byte 4.
        down[i] = (static_cast<unsigned char>(keys[i / 8]) >> (i % 8) & 1) != 0;
    }
    // The server sent every event it made before the snapshot ahead of the reply.
    readInto(connection_->queued);
    return down;
}

// Looks only at parked events and reads nothing new; call it after keysDown() and before
// readPending() empties the queue.
X11KeyTap::KeysDown X11KeyTap::queuedKeys() const {
    KeysDown keys;
    for (const auto& event : connection_->queued) {
        if (event.xKeycode < keys.size()) {
            keys[event.xKeycode] = true;
        }
    }
    return keys;
}

}  // namespace veska
