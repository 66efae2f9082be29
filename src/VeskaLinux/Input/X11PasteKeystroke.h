#pragma once

#include <memory>

#include "VeskaInput/Platform/PasteKeystroke.h"
#include "VeskaLinux/Keyboard/SyntheticKeyLedger.h"

namespace veska {

// The paste keystroke through the XTest extension, on a display connection of its own (opened on first use;
// DISPLAY names the server). "Post access" is the presence of XTest. Before the chord (Ctrl+V, Ctrl+Shift+V or
// Shift+Insert) it synthesises the release of every modifier key that is down (the user may still hold the
// push-to-talk chord); without that the server merges them and the target sees, say, Ctrl+Alt+V, which pastes
// nothing.
//
// The `v` is found on every layout, read afresh from the server for each paste: a key whose active group gives
// `v`; else a key giving it in another group, pressed with that group locked for the moment and the user's group
// locked back at once; else (a layout with no Latin group, such as `ru` alone) the key in the V position gets a
// second group holding `v`, pressed the same way. What the user types on that key (its first group) is unchanged
// meanwhile. The binding is undone by pasteSettled() (or at destruction), not at once: a toolkit reads the new
// binding only when it handles the mapping change, which may come after the key event itself.
//
// Thread: the thread that made it. Errors: none thrown; a missing display or extension makes canPost() false; a
// layout without a modifier or the Insert key the chord needs, or with no `v` and a V-position key that is unnamed
// or already has several groups, makes postPaste() false.
class X11PasteKeystroke final : public PasteKeystroke {
public:
    // `ledger`: where the keys are announced just before they are injected, so the key listener ignores them
    // (may be null when no listener runs).
    explicit X11PasteKeystroke(std::shared_ptr<SyntheticKeyLedger> ledger = nullptr);
    ~X11PasteKeystroke() override;
    X11PasteKeystroke(const X11PasteKeystroke&) = delete;
    X11PasteKeystroke& operator=(const X11PasteKeystroke&) = delete;

    bool canPost() override;
    bool postPaste(PasteChord chord) override;
    void pasteSettled() override;

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
    std::shared_ptr<SyntheticKeyLedger> ledger_;
};

}  // namespace veska
