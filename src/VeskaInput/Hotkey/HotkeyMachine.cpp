/*
 * Drives the dictation gestures from three inputs: modifier changes, key-downs and key-ups.
 * Modifier changes start and stop takes on the edges where the set becomes, or stops being,
 * exactly the trigger chord; key-downs switch to hands-free, cancel or paste. The handlers share
 * the suppression flag, which makes a used-up chord press inert until the chord is left, and the
 * set of swallowed keys, which pairs each withheld key-down with its key-up.
 */
#include "VeskaInput/Hotkey/HotkeyMachine.h"

namespace veska {

HotkeyOutput HotkeyMachine::handle(const HotkeyEvent& event) {
    if (const auto* flags = event.as<HotkeyEvent::FlagsChanged>()) {
        return flagsChanged(flags->modifiers);
    }
    if (const auto* down = event.as<HotkeyEvent::KeyDown>()) {
        return keyDown(down->code);
    }
    // Only KeyUp remains here, so the pointer goes unchecked; a fourth event case would need its
    // own branch above.
    return keyUp(event.as<HotkeyEvent::KeyUp>()->code);
}

HotkeyOutput HotkeyMachine::flagsChanged(HotkeyModifiers modifiers) {
    // Must be read before currentModifiers_ is overwritten, or the edge is lost.
    const bool wasExact = isExact(currentModifiers_);
    const bool nowExact = isExact(modifiers);
    currentModifiers_ = modifiers;
    if (nowExact) {
        if (wasExact) {
            // A repeated flags event, or a key the machine does not map (Caps Lock) while the chord is held.
            return {};
        }
        if (state_ == HotkeyInternalState::handsFree) {
            state_ = HotkeyInternalState::idle;
            // The chord is still down: without this, Space under the same press would start
            // hands-free again.
            suppressTriggerUntilRelease_ = true;
            return {HotkeyAction::stopHandsFree, false};
        }
        if (!heldKeys_.empty()) {
            // The chord completes a combination that began with another key.
            suppressTriggerUntilRelease_ = true;
            return {};
        }
        if (!suppressTriggerUntilRelease_) {
            state_ = HotkeyInternalState::pushToTalk;
            return {HotkeyAction::startPushToTalk, false};
        }
        return {};
    }
    // Adding a modifier also leaves the chord: Control+Option is 6, with Shift 22, so push-to-talk
    // stops; letting go of Shift gives 6 again and counts as a new press.
    if (wasExact) {
        suppressTriggerUntilRelease_ = false;
        if (state_ == HotkeyInternalState::pushToTalk) {
            state_ = HotkeyInternalState::idle;
            return {HotkeyAction::stopPushToTalk, false};
        }
    }
    // Hands-free outlives the release of the chord that started it.
    return {};
}

HotkeyOutput HotkeyMachine::keyDown(HotkeyCode code) {
    heldKeys_.insert(code);
    // Extra modifiers are allowed, unlike for the trigger: Control+Command is 10, and 26 (with
    // Shift) still contains it. The state stays as it is, so a hands-free take goes on.
    if (pasteLastEnabled_ && code == HotkeyCode::v &&
        currentModifiers_.contains(HotkeyModifiers::control | HotkeyModifiers::command)) {
        swallowedKeys_.insert(code);
        return {HotkeyAction::pasteLast, true};
    }
    if (code == HotkeyCode::space) {
        if (isExact(currentModifiers_) && !suppressTriggerUntilRelease_) {
            state_ = HotkeyInternalState::handsFree;
            swallowedKeys_.insert(code);
            // Its key-up is swallowed; it must not count as a key that is still down.
            heldKeys_.erase(code);
            return {HotkeyAction::startHandsFree, true};
        }
        return {};
    }
    if (escCancels_ && code == HotkeyCode::escape) {
        if (state_ == HotkeyInternalState::idle) {
            return {};
        }
        state_ = HotkeyInternalState::idle;
        suppressTriggerUntilRelease_ = true;
        swallowedKeys_.insert(code);
        return {HotkeyAction::cancel, true};
    }
    switch (state_) {
        case HotkeyInternalState::idle:
            if (isExact(currentModifiers_)) {
                suppressTriggerUntilRelease_ = true;
            }
            return {};
        case HotkeyInternalState::pushToTalk:
            // Typing during push-to-talk means the chord was part of a key combination.
            state_ = HotkeyInternalState::idle;
            suppressTriggerUntilRelease_ = true;
            // Not swallowed: the key belongs to another application's combination and must reach
            // it.
            return {HotkeyAction::cancel, false};
        case HotkeyInternalState::handsFree:
            return {};
    }
    return {};
}

HotkeyOutput HotkeyMachine::keyUp(HotkeyCode code) {
    heldKeys_.erase(code);
    // Withholds the key-up of a withheld key-down, so that other applications don't see half a
    // keystroke. Erasing the entry lets the key's next ordinary press and release through.
    if (swallowedKeys_.erase(code) > 0) {
        return {std::nullopt, true};
    }
    return {};
}

}  // namespace veska
