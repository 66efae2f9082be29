#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VeskaCore/StateMachine/TakeState.h"
#include "VeskaInput/FinalRouting/UiPhase.h"
#include "VeskaInput/Hotkey/HotkeyAction.h"
#include "VeskaInput/Hotkey/HotkeyMachine.h"
#include "VeskaInput/Hotkey/HotkeyMode.h"
#include "VeskaUiModel/MicControl/AppCommand.h"

namespace veska {

// The rules behind the on-screen microphone and the shortcuts: which command a click or a hotkey action asks for
// in a take state, whether the take counts as capturing, the microphone's label and elapsed-time text. They read
// only the case of the take state, never its payload. Pure functions; any thread.
struct MicControl {
    static constexpr std::string_view capTimer = "10:00";

    // idle, done: start from the icon; capturing: stop; waiting: offer to discard and start anew; stopping,
    // queuedStopping, failed: nothing.
    static std::optional<AppCommand> click(const TakeState& takeState);

    // connecting, recording, queued and the three retrying states.
    static bool isCapturing(const TakeState& takeState);

    // "Stop dictation" while capturing, "Start dictation" otherwise.
    static const std::string& accessibilityLabel(const TakeState& takeState);

    // "m:ss" of the whole seconds elapsed, held at 9:59; "10:00" only once the cap was reached.
    static std::string timerText(std::uint64_t elapsedMs, bool capReached);

    // The gesture machine the key listener runs: Escape does not cancel and the paste-last gesture is off.
    static HotkeyMachine phase1Hotkeys(HotkeyMode mode);

    // Starts start from a shortcut, stops stop, cancel cancels, paste-last asks for nothing; the phase does not
    // change the answer. The coordinator then gates it by the take state.
    static std::optional<AppCommand> shortcut(HotkeyAction action, UiPhase phase);
};

}  // namespace veska
