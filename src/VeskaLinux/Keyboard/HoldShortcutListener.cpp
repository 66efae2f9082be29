#include "VeskaLinux/Keyboard/HoldShortcutListener.h"

#include <QSocketNotifier>

#include <vector>

#include <asio/post.hpp>

#include "VeskaInput/Hotkey/KeyCodeTable.h"

namespace veska {

namespace hold_shortcut_listener_detail {

// Keys the shared table has no code for still count for the machine (a key typed during push-to-talk cancels
// it), under private codes above every code of the table.
constexpr std::uint16_t kUnmappedKeyBase = 0x8000;

HotkeyCode codeFor(std::uint32_t xKeycode) {
    if (auto code = KeyCodeTable::fromXKeycode(xKeycode)) {
        return *code;
    }
    return HotkeyCode{static_cast<std::uint16_t>(kUnmappedKeyBase | (xKeycode & 0xff))};
}

std::optional<std::uint32_t> xKeycodeFor(HotkeyCode code) {
    if ((code.rawValue & kUnmappedKeyBase) != 0) {
        return code.rawValue & 0xffu;
    }
    if (auto keycode = KeyCodeTable::xKeycode(code)) {
        return *keycode;
    }
    return std::nullopt;
}

}  // namespace hold_shortcut_listener_detail

HoldShortcutListener::HoldShortcutListener(HotkeyMachine machine, asio::any_io_executor mainExecutor,
                                           ActionHandler onAction, std::shared_ptr<SyntheticKeyLedger> ledger,
                                           std::string displayName)
    : machine_(std::move(machine)),
      mainExecutor_(std::move(mainExecutor)),
      onAction_(std::move(onAction)),
      ledger_(std::move(ledger)),
      displayName_(std::move(displayName)) {}

HoldShortcutListener::~HoldShortcutListener() { stop(); }

Result<Ok, std::string> HoldShortcutListener::start() {
    if (tap_) {
        return Ok{};
    }
    if (machine_.mode() == HotkeyMode::fn) {
        return fail(std::string("Hold Fn is unavailable: the X server never sees the Fn key"));
    }
    auto opened = X11KeyTap::open(displayName_.empty() ? nullptr : displayName_.c_str());
    if (!opened) {
        return fail(opened.error());
    }
    tap_ = std::move(opened.value());
    modifierKeysDown_.clear();
    notifier_ = std::make_unique<QSocketNotifier>(tap_->fileDescriptor(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readKeys(); });
    // Events may already wait in the connection's queue, where the notifier cannot see them.
    readKeys();
    return Ok{};
}

void HoldShortcutListener::stop() {
    notifier_.reset();
    tap_.reset();
}

void HoldShortcutListener::readKeys() {
    if (!tap_) {
        return;
    }
    // Reading the keymap (a round trip) may pull further events into the queue: drain until it stays empty.
    for (std::vector<RawKeyEvent> events = tap_->readPending(); !events.empty(); events = tap_->readPending()) {
        for (std::size_t i = 0; i < events.size(); ++i) {
            handle(events[i], std::span(events).subspan(i + 1));
        }
    }
    if (tap_->lost()) {
        // Inside the notifier's own signal: let Qt delete it afterwards.
        notifier_->setEnabled(false);
        notifier_.release()->deleteLater();
        tap_.reset();
    }
}

void HoldShortcutListener::handle(const RawKeyEvent& event, std::span<const RawKeyEvent> later) {
    using namespace hold_shortcut_listener_detail;
    if (event.fromXTest && ledger_ && ledger_->consume(SyntheticKey{event.xKeycode, event.pressed})) {
        return;
    }
    switch (tap_->roleOf(event.xKeycode)) {
        case KeyRole::key: {
            const HotkeyCode code = codeFor(event.xKeycode);
            feed(event.pressed ? HotkeyEvent::keyDown(code) : HotkeyEvent::keyUp(code));
            return;
        }
        case KeyRole::otherModifier:
            feed(HotkeyEvent::flagsChanged(machine_.currentModifiers()));
            return;
        default:
            break;
    }
    if (event.pressed) {
        modifierKeysDown_.insert(event.xKeycode);
    } else {
        modifierKeysDown_.erase(event.xKeycode);
    }
    HotkeyModifiers modifiers = modifierSet();
    if (event.pressed && modifiers == triggerChord(machine_.mode()) && machine_.currentModifiers() != modifiers) {
        dropReleasedKeys(later);
        modifiers = modifierSet();
    }
    feed(HotkeyEvent::flagsChanged(modifiers));
}

HotkeyModifiers HoldShortcutListener::modifierSet() const {
    HotkeyModifiers modifiers;
    for (std::uint32_t keycode : modifierKeysDown_) {
        switch (tap_->roleOf(keycode)) {
            case KeyRole::control:
                modifiers = modifiers | HotkeyModifiers::control;
                break;
            case KeyRole::option:
                modifiers = modifiers | HotkeyModifiers::option;
                break;
            case KeyRole::command:
                modifiers = modifiers | HotkeyModifiers::command;
                break;
            case KeyRole::shift:
                modifiers = modifiers | HotkeyModifiers::shift;
                break;
            default:
                break;
        }
    }
    return modifiers;
}

// A key-up this listener never saw (lost while it was stopped, or taken by a grab) would keep the key held in
// the machine, and every chord press would then only suppress; a lost modifier release would keep the set
// wrong. The server's snapshot is taken now while the event at hand may be older: keys with events still to be
// handled are left to those events.
void HoldShortcutListener::dropReleasedKeys(std::span<const RawKeyEvent> later) {
    const X11KeyTap::KeysDown down = tap_->keysDown();
    X11KeyTap::KeysDown settled = ~tap_->queuedKeys();
    for (const auto& event : later) {
        if (event.xKeycode < settled.size()) {
            settled[event.xKeycode] = false;
        }
    }
    auto releasedForGood = [&](std::uint32_t keycode) {
        return keycode < down.size() && settled[keycode] && !down[keycode];
    };
    std::erase_if(modifierKeysDown_, releasedForGood);
    const std::vector<HotkeyCode> held(machine_.heldKeys().begin(), machine_.heldKeys().end());
    for (HotkeyCode code : held) {
        const auto keycode = hold_shortcut_listener_detail::xKeycodeFor(code);
        if (keycode && releasedForGood(*keycode)) {
            feed(HotkeyEvent::keyUp(code));
        }
    }
}

void HoldShortcutListener::feed(const HotkeyEvent& event) {
    const HotkeyOutput output = machine_.handle(event);
    if (output.action && onAction_) {
        asio::post(mainExecutor_, [handler = onAction_, action = *output.action] { handler(action); });
    }
}

}  // namespace veska
