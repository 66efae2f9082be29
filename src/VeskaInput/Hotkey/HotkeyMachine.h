#pragma once

#include <unordered_set>

#include "VeskaInput/Hotkey/HotkeyAction.h"
#include "VeskaInput/Hotkey/HotkeyCode.h"
#include "VeskaInput/Hotkey/HotkeyEvent.h"
#include "VeskaInput/Hotkey/HotkeyMode.h"
#include "VeskaInput/Hotkey/HotkeyModifiers.h"

namespace veska {

enum class HotkeyInternalState { idle, pushToTalk, handsFree };

// Turns keyboard events into dictation gestures: push-to-talk while the trigger chord is held exactly,
// hands-free after chord + Space (ended by pressing the chord again), cancel (a key typed during
// push-to-talk, or Escape when escCancels), and the optional paste-last chord Control+Command+V.
//
// A value with no clock, no I/O and no lock: handle() only compares and updates fields, so it may run inside a
// keyboard callback. The caller serialises calls (the key listener feeds it on the main thread). A key whose
// key-up never arrives stays held, and while it does every chord press only suppresses; guarding against lost
// key-ups is the listener's job.
class HotkeyMachine {
public:
    HotkeyMachine(HotkeyMode mode, bool escCancels, bool pasteLastEnabled)
        : mode_(mode), escCancels_(escCancels), pasteLastEnabled_(pasteLastEnabled) {}

    // Applies one event; every event yields an output, most with no action and no swallow.
    HotkeyOutput handle(const HotkeyEvent& event);

    HotkeyMode mode() const { return mode_; }
    bool escCancels() const { return escCancels_; }
    bool pasteLastEnabled() const { return pasteLastEnabled_; }
    HotkeyInternalState state() const { return state_; }
    HotkeyModifiers currentModifiers() const { return currentModifiers_; }
    // Keys that are down as far as the machine has seen; listeners read it to find key-ups they missed.
    const std::unordered_set<HotkeyCode>& heldKeys() const { return heldKeys_; }
    bool suppressTriggerUntilRelease() const { return suppressTriggerUntilRelease_; }

private:
    bool isExact(HotkeyModifiers modifiers) const { return modifiers == triggerChord(mode_); }
    HotkeyOutput flagsChanged(HotkeyModifiers modifiers);
    HotkeyOutput keyDown(HotkeyCode code);
    HotkeyOutput keyUp(HotkeyCode code);

    HotkeyMode mode_;
    bool escCancels_;
    bool pasteLastEnabled_;
    HotkeyInternalState state_ = HotkeyInternalState::idle;
    HotkeyModifiers currentModifiers_;
    std::unordered_set<HotkeyCode> heldKeys_;
    std::unordered_set<HotkeyCode> swallowedKeys_;
    bool suppressTriggerUntilRelease_ = false;
};

}  // namespace veska
