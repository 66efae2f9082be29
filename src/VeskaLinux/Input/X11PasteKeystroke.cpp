#include "VeskaLinux/Input/X11PasteKeystroke.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <utility>
#include <vector>

namespace veska {

struct X11PasteKeystroke::Connection {
    Display* display = nullptr;
    bool opened = false;
    bool hasXTest = false;

    ~Connection() {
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
        }
        return hasXTest;
    }
};

X11PasteKeystroke::X11PasteKeystroke(std::shared_ptr<SyntheticKeyLedger> ledger)
    : connection_(std::make_unique<Connection>()), ledger_(std::move(ledger)) {}

X11PasteKeystroke::~X11PasteKeystroke() = default;

bool X11PasteKeystroke::canPost() { return connection_->ensure(); }

bool X11PasteKeystroke::postPaste() {
    if (!connection_->ensure()) {
        return false;
    }
    Display* const display = connection_->display;
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode v = XKeysymToKeycode(display, XK_v);
    if (control == 0 || v == 0) {
        return false;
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
    keys.push_back({control, true});
    keys.push_back({v, true});
    keys.push_back({v, false});
    keys.push_back({control, false});

    if (ledger_) {
        ledger_->expect(keys);
    }
    for (const SyntheticKey& key : keys) {
        XTestFakeKeyEvent(display, key.xKeycode, key.pressed ? True : False, CurrentTime);
    }
    XSync(display, False);
    return true;
}

}  // namespace veska
