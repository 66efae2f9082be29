#include "VeskaLinux/Input/X11PasteKeystroke.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace veska {

namespace x11_paste_keystroke_detail {

// Where a keysym sits on the layout: the keycode and the group whose first level gives it.
struct KeyPlace {
    KeyCode code = 0;
    int group = 0;
};

// The server's layout now (Xlib's own copy goes stale: this connection never reads the change events), or null.
struct FreshLayout {
    explicit FreshLayout(Display* display) : xkb(XkbGetMap(display, XkbKeySymsMask, XkbUseCoreKbd)) {}
    ~FreshLayout() {
        if (xkb != nullptr) {
            XkbFreeKeyboard(xkb, 0, True);
        }
    }
    FreshLayout(const FreshLayout&) = delete;
    FreshLayout& operator=(const FreshLayout&) = delete;

    // The key giving `keysym` on its first level, preferring `activeGroup`; none when no group has it.
    std::optional<KeyPlace> find(KeySym keysym, int activeGroup) const {
        if (xkb == nullptr || xkb->map == nullptr) {
            return std::nullopt;
        }
        std::optional<KeyPlace> elsewhere;
        for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
            const int groups = XkbKeyNumGroups(xkb, code);
            for (int group = 0; group < groups; ++group) {
                if (XkbKeySymEntry(xkb, code, 0, group) != keysym) {
                    continue;
                }
                const KeyPlace place{static_cast<KeyCode>(code), group};
                if (group == activeGroup) {
                    return place;
                }
                if (!elsewhere) {
                    elsewhere = place;
                }
            }
        }
        return elsewhere;
    }

    XkbDescPtr xkb;
};

// A key given a second group for the moment, with the core symbols it held before.
struct Binding {
    KeyCode code = 0;
    int symbolsPerCode = 0;
    std::vector<KeySym> previous;
};

// The keycode of the key in the `V` position of the keyboard (the XKB key name AB04), none when unnamed.
std::optional<KeyCode> vPositionKey(Display* display) {
    XkbDescPtr xkb = XkbGetMap(display, 0, XkbUseCoreKbd);
    if (xkb == nullptr) {
        return std::nullopt;
    }
    std::optional<KeyCode> found;
    if (XkbGetNames(display, XkbKeyNamesMask, xkb) == Success && xkb->names != nullptr && xkb->names->keys != nullptr) {
        for (int code = xkb->min_key_code; code <= xkb->max_key_code && !found; ++code) {
            if (std::string_view(xkb->names->keys[code].name, strnlen(xkb->names->keys[code].name, XkbKeyNameLength)) ==
                "AB04") {
                found = static_cast<KeyCode>(code);
            }
        }
    }
    XkbFreeKeyboard(xkb, 0, True);
    return found;
}

}  // namespace x11_paste_keystroke_detail

struct X11PasteKeystroke::Connection {
    Display* display = nullptr;
    bool opened = false;
    bool hasXTest = false;
    std::optional<x11_paste_keystroke_detail::Binding> binding;

    ~Connection() {
        unbind();
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }

    bool ensure() {
        if (!opened) {
            opened = true;
            display = XOpenDisplay(nullptr);
            int eventBase = 0;
            int errorBase = 0;
            int major = 0;
            int minor = 0;
            hasXTest = display != nullptr && XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
            int xkbMajor = XkbMajorVersion;
            int xkbMinor = XkbMinorVersion;
            hasXTest = hasXTest && XkbLibraryVersion(&xkbMajor, &xkbMinor) &&
                       XkbQueryExtension(display, nullptr, nullptr, nullptr, &xkbMajor, &xkbMinor);
        }
        return hasXTest;
    }

    // Gives the key in the V position a second group holding `v` (its first group, what the user types, stays),
    // keeping its symbols; none when that key is unnamed or already has more than one group. A binding still in
    // place from an earlier paste is reused. Browsers read a Ctrl shortcut from the key's position when its
    // symbol is not Latin, toolkits from the symbol of any group: this key serves both.
    std::optional<KeyCode> bind(int groupsOfKey) {
        if (binding) {
            return binding->code;
        }
        const auto code = x11_paste_keystroke_detail::vPositionKey(display);
        if (!code) {
            return std::nullopt;
        }
        int perCode = 0;
        KeySym* const current = XGetKeyboardMapping(display, *code, 1, &perCode);
        if (current == nullptr) {
            return std::nullopt;
        }
        std::vector<KeySym> previous(current, current + perCode);
        XFree(current);
        // The core columns of one key: group 1's two levels, then group 2's.
        if (perCode < 4 || groupsOfKey != 1) {
            return std::nullopt;
        }
        std::vector<KeySym> symbols = previous;
        symbols[2] = XK_v;
        symbols[3] = XK_V;
        XChangeKeyboardMapping(display, *code, perCode, symbols.data(), 1);
        XSync(display, False);
        binding = x11_paste_keystroke_detail::Binding{*code, perCode, std::move(previous)};
        return code;
    }

    void unbind() {
        if (!binding || display == nullptr) {
            return;
        }
        XChangeKeyboardMapping(display, binding->code, binding->symbolsPerCode, binding->previous.data(), 1);
        XSync(display, False);
        binding.reset();
    }
};

X11PasteKeystroke::X11PasteKeystroke(std::shared_ptr<SyntheticKeyLedger> ledger)
    : connection_(std::make_unique<Connection>()), ledger_(std::move(ledger)) {}

X11PasteKeystroke::~X11PasteKeystroke() = default;

bool X11PasteKeystroke::canPost() { return connection_->ensure(); }

bool X11PasteKeystroke::postPaste(PasteChord chord) {
    using x11_paste_keystroke_detail::KeyPlace;
    if (!connection_->ensure()) {
        return false;
    }
    Display* const display = connection_->display;
    XkbStateRec state{};
    XkbGetState(display, XkbUseCoreKbd, &state);
    const bool withControl = chord != PasteChord::shiftInsert;
    const bool withShift = chord != PasteChord::controlV;
    // The key the chord ends on: `v`, or Insert, which every layout keeps on its first group.
    const KeySym last = chord == PasteChord::shiftInsert ? XK_Insert : XK_v;
    std::optional<KeyPlace> control;
    std::optional<KeyPlace> shift;
    std::optional<KeyPlace> key;
    int groupsOfVPosition = 0;
    {
        const x11_paste_keystroke_detail::FreshLayout layout(display);
        control = layout.find(XK_Control_L, state.group);
        if (!control) {
            control = layout.find(XK_Control_R, state.group);
        }
        shift = layout.find(XK_Shift_L, state.group);
        if (!shift) {
            shift = layout.find(XK_Shift_R, state.group);
        }
        key = layout.find(last, state.group);
        if (!key && last == XK_v) {
            if (const auto code = x11_paste_keystroke_detail::vPositionKey(display); code && layout.xkb != nullptr) {
                groupsOfVPosition = XkbKeyNumGroups(layout.xkb, *code);
            }
        }
    }
    if ((withControl && !control) || (withShift && !shift)) {
        return false;
    }
    if (!key) {
        if (last != XK_v) {
            return false;
        }
        const auto bound = connection_->bind(groupsOfVPosition);
        if (!bound) {
            return false;
        }
        key = KeyPlace{*bound, 1};
    }

    std::vector<SyntheticKey> keys;
    char down[32] = {};
    XQueryKeymap(display, down);
    if (XModifierKeymap* const modifiers = XGetModifierMapping(display)) {
        for (int i = 0; i < 8 * modifiers->max_keypermod; ++i) {
            const KeyCode code = modifiers->modifiermap[i];
            if (code != 0 && (down[code / 8] & (1 << (code % 8))) != 0) {
                keys.push_back({code, false});
                down[code / 8] = static_cast<char>(down[code / 8] & ~(1 << (code % 8)));
            }
        }
        XFreeModifiermap(modifiers);
    }
    if (withControl) {
        keys.push_back({control->code, true});
    }
    if (withShift) {
        keys.push_back({shift->code, true});
    }
    keys.push_back({key->code, true});
    keys.push_back({key->code, false});
    if (withShift) {
        keys.push_back({shift->code, false});
    }
    if (withControl) {
        keys.push_back({control->code, false});
    }

    // Key events carry the group that is active when the server handles them; XTest events are handled in
    // request order, so the user's group is back before any later key of theirs.
    const bool otherGroup = key->group != state.group;
    if (otherGroup) {
        XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned>(key->group));
    }
    if (ledger_) {
        ledger_->expect(keys);
    }
    for (const SyntheticKey& key : keys) {
        XTestFakeKeyEvent(display, key.xKeycode, key.pressed ? True : False, CurrentTime);
    }
    if (otherGroup) {
        XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned>(state.locked_group));
    }
    XSync(display, False);
    return true;
}

void X11PasteKeystroke::pasteSettled() { connection_->unbind(); }

}  // namespace veska
