/*
 * Tells whether any key of a shortcut is held, by matching the server's key state against a stored
 * set of X keycodes. watch() turns the key and its modifiers into that set, clear() empties it,
 * and down() asks the server for a fresh state on each call. The set sits beside the display
 * handle in Connection, so down() before watch() or after clear() returns false without a query.
 */
#include "VeskaLinux/Keyboard/X11ShortcutKeys.h"

#include <X11/keysym.h>

#include <array>
#include <bitset>
#include <initializer_list>

#include "VeskaInput/Hotkey/KeyCodeTable.h"
#include "VeskaLinux/X11/X11Support.h"

namespace veska {

struct X11ShortcutKeys::Connection {
    x11::DisplayHandle display;
    std::bitset<256> watched;
};

namespace x11_shortcut_keys_detail {

void addKeysyms(Display* display, std::bitset<256>& keys, std::initializer_list<KeySym> keysyms) {
    for (const KeySym keysym : keysyms) {
        // 0: no key of this keyboard produces it.
        if (const KeyCode code = XKeysymToKeycode(display, keysym); code != 0) {
            keys.set(code);
        }
    }
}

}  // namespace x11_shortcut_keys_detail

Result<std::unique_ptr<X11ShortcutKeys>, std::string> X11ShortcutKeys::open(const char* displayName) {
    auto display = x11::openDisplay(displayName);
    if (!display) {
        return fail(display.error());
    }
    auto connection = std::make_unique<Connection>();
    connection->display = std::move(display.value());
    return std::unique_ptr<X11ShortcutKeys>(new X11ShortcutKeys(std::move(connection)));
}

std::unique_ptr<ShortcutKeys> X11ShortcutKeys::forSession() {
    auto opened = open();
    if (!opened) {
        return std::make_unique<UnavailableShortcutKeys>(opened.error());
    }
    return std::move(opened.value());
}

X11ShortcutKeys::X11ShortcutKeys(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

X11ShortcutKeys::~X11ShortcutKeys() = default;

void X11ShortcutKeys::watch(std::optional<HotkeyCode> key, HotkeyModifiers modifiers) {
    using x11_shortcut_keys_detail::addKeysyms;
    Display* display = connection_->display.get();
    std::bitset<256> keys;
    if (key) {
        if (const auto code = KeyCodeTable::xKeycode(*key)) {
            keys.set(*code);
        }
    }
    // A lost connection skips the modifiers but not the key itself, whose code comes from the
    // shared table and needs no server.
    if (!x11::connectionLost(display)) {
        if (modifiers.contains(HotkeyModifiers::control)) {
            addKeysyms(display, keys, {XK_Control_L, XK_Control_R});
        }
        if (modifiers.contains(HotkeyModifiers::option)) {
            addKeysyms(display, keys, {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R});
        }
        if (modifiers.contains(HotkeyModifiers::command)) {
            addKeysyms(display, keys, {XK_Super_L, XK_Super_R});
        }
        if (modifiers.contains(HotkeyModifiers::shift)) {
            addKeysyms(display, keys, {XK_Shift_L, XK_Shift_R});
        }
    }
    // The new set replaces the old one whole, so no key and no modifiers leave nothing watched.
    connection_->watched = keys;
}

void X11ShortcutKeys::clear() { connection_->watched.reset(); }

bool X11ShortcutKeys::down() {
    Display* display = connection_->display.get();
    if (connection_->watched.none() || x11::connectionLost(display)) {
        return false;
    }
    std::array<char, 32> state{};
    XQueryKeymap(display, state.data());
    // The connection can drop during the query itself, so it is checked again before the bits are
    // believed.
    if (x11::connectionLost(display)) {
        return false;
    }
    for (std::size_t code = 0; code < 256; ++code) {
        // The state holds one bit per keycode, lowest bit first: code 37 is bit 5 of byte 4. The
        // cast keeps the top bit of a byte from being taken as a sign.
        if (connection_->watched.test(code) && (static_cast<unsigned char>(state[code / 8]) >> (code % 8) & 1U) != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace veska
