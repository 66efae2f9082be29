#pragma once

#include <memory>
#include <string>

#include <asio/any_io_executor.hpp>

#include "VeskaInput/Platform/RegisteredHotkey.h"
#include "VeskaLinux/Keyboard/X11PassiveKeyGrab.h"

class QSocketNotifier;

namespace veska {

// The combination shortcut (press to start, press again to stop) as the registered hot key of an X11 desktop: an
// X11PassiveKeyGrab whose connection a Qt socket notifier watches; edges are posted to `mainExecutor`. The key code
// goes through the shared key-code table. The connection is opened at the first registration and kept. Main thread only
// (it needs a Qt event loop there).
class ComboShortcutGrab final : public RegisteredHotkey {
public:
    ComboShortcutGrab(asio::any_io_executor mainExecutor, EdgeHandler onEdge, std::string displayName = {});
    ~ComboShortcutGrab() override;
    ComboShortcutGrab(const ComboShortcutGrab&) = delete;
    ComboShortcutGrab& operator=(const ComboShortcutGrab&) = delete;

    Result<Ok, std::string> registerCombination(HotkeyCode key, HotkeyModifiers modifiers) override;
    void unregister() override;
    bool isRegistered() const override { return grab_ && grab_->isGrabbed(); }

private:
    void readEdges();

    asio::any_io_executor mainExecutor_;
    EdgeHandler onEdge_;
    std::string displayName_;
    std::unique_ptr<X11PassiveKeyGrab> grab_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace veska
