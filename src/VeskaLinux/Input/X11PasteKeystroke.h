#pragma once

#include <memory>

#include "VeskaInput/Platform/PasteKeystroke.h"
#include "VeskaLinux/Keyboard/SyntheticKeyLedger.h"

namespace veska {

// The paste keystroke through the XTest extension, on a display connection of its own (opened on first use;
// DISPLAY names the server). "Post access" is the presence of XTest. Before Ctrl+V it synthesises the release of
// every modifier key that is down (the user may still hold the push-to-talk chord); without that the server
// merges them and the target sees, say, Ctrl+Alt+V, which pastes nothing.
//
// Thread: the thread that made it. Errors: none thrown; a missing display or extension makes canPost() false.
class X11PasteKeystroke final : public PasteKeystroke {
public:
    // `ledger`: where the keys are announced just before they are injected, so the key listener ignores them
    // (may be null when no listener runs).
    explicit X11PasteKeystroke(std::shared_ptr<SyntheticKeyLedger> ledger = nullptr);
    ~X11PasteKeystroke() override;
    X11PasteKeystroke(const X11PasteKeystroke&) = delete;
    X11PasteKeystroke& operator=(const X11PasteKeystroke&) = delete;

    bool canPost() override;
    bool postPaste() override;

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
    std::shared_ptr<SyntheticKeyLedger> ledger_;
};

}  // namespace veska
