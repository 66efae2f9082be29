#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>

#include <asio/any_io_executor.hpp>

#include "VeskaInput/Hotkey/HotkeyMachine.h"
#include "VeskaInput/Platform/HotkeyListener.h"
#include "VeskaLinux/Keyboard/SyntheticKeyLedger.h"
#include "VeskaLinux/Keyboard/X11KeyTap.h"

class QSocketNotifier;

namespace veska {

// The hold shortcuts (hold Ctrl+Alt to talk) as the key listener of an X11 desktop: an X11KeyTap (XInput2 raw key
// events, listen-only) watched by a Qt socket notifier, feeding one gesture machine. Modifier keys become the machine's
// modifier set (Control → control, Alt → option, Super → command, Shift → shift); other keys go through the shared
// key-code table. Keys our own paste injects (announced in the ledger) are ignored; every other key, injected ones
// included, reaches the machine. No key is ever logged.
//
// Before a chord press reaches the machine, the keys the machine still holds are checked against the keys that are
// really down, and a key-up is fed for each that is not, so one missed release cannot leave the shortcut dead. Fn is
// invisible to X11: a machine in mode fn makes start() fail with the reason.
//
// Main thread only (it needs a Qt event loop there); actions are posted to `mainExecutor`.
class HoldShortcutListener final : public HotkeyListener {
public:
    HoldShortcutListener(HotkeyMachine machine, asio::any_io_executor mainExecutor, ActionHandler onAction,
                         std::shared_ptr<SyntheticKeyLedger> ledger, std::string displayName = {});
    ~HoldShortcutListener() override;
    HoldShortcutListener(const HoldShortcutListener&) = delete;
    HoldShortcutListener& operator=(const HoldShortcutListener&) = delete;

    Result<Ok, std::string> start() override;
    void stop() override;
    bool isStarted() const override { return tap_ != nullptr; }

    const HotkeyMachine& machine() const { return machine_; }

private:
    void readKeys();
    void handle(const RawKeyEvent& event, std::span<const RawKeyEvent> later);
    void feed(const HotkeyEvent& event);
    HotkeyModifiers modifierSet() const;
    void dropReleasedKeys(std::span<const RawKeyEvent> later);

    HotkeyMachine machine_;
    asio::any_io_executor mainExecutor_;
    ActionHandler onAction_;
    std::shared_ptr<SyntheticKeyLedger> ledger_;
    std::string displayName_;
    std::unique_ptr<X11KeyTap> tap_;
    std::unique_ptr<QSocketNotifier> notifier_;
    // Modifier keys down, by X keycode (two Control keys may be down at once).
    std::unordered_set<std::uint32_t> modifierKeysDown_;
};

}  // namespace veska
