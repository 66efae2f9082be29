#pragma once

#include <functional>
#include <optional>

#include "VeskaCore/Platform/Unavailable.h"
#include "VeskaInput/Hotkey/HotkeyCode.h"
#include "VeskaInput/Hotkey/HotkeyModifiers.h"

namespace veska {

// Whether the keys of the user's shortcut are down at this moment. While they are, a registered combination's
// passive grab holds the keyboard (it lasts as long as the combination's key is down), and toolkits that follow
// the grab (GTK) report their focused field as unfocused; a modifier still down would also change a keystroke
// sent into the field. So the focus probe and the insertion ask here first.
//
// Main thread only (whenReleased's handler excepted). A query is one round trip to the window system and never
// fails loudly: a desktop that cannot be asked, or a shortcut that is off, answers "not down".
class ShortcutKeys {
public:
    virtual ~ShortcutKeys() = default;

    // The keys to watch from now on: `key` (none for a shortcut of modifiers alone) and every key that produces
    // one of `modifiers` (both Control keys for control, and so on; fn is invisible here and ignored).
    virtual void watch(std::optional<HotkeyCode> key, HotkeyModifiers modifiers) = 0;
    // Nothing is watched any more (the shortcut is off).
    virtual void clear() = 0;
    // Whether any watched key is down now.
    virtual bool down() = 0;
    // Calls `handler` once, on any thread, as soon as no watched key is down: when the adapter hears the last
    // one's release, or at once (from its own thread) when none is down any more. False when this adapter hears
    // no releases: the handler is dropped and the caller asks down() again later instead. A handler may come
    // after its waiter gave up: it must hold what it needs.
    virtual bool whenReleased(std::function<void()> handler) {
        (void)handler;
        return false;
    }
};

// Where the window system cannot be asked (a Wayland session, no display): never down.
class UnavailableShortcutKeys final : public ShortcutKeys, public Unavailable {
public:
    using Unavailable::Unavailable;

    void watch(std::optional<HotkeyCode>, HotkeyModifiers) override {}
    void clear() override {}
    bool down() override { return false; }
};

}  // namespace veska
