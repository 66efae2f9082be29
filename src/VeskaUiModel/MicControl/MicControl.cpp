/*
 * Maps take states and hotkey actions to commands, and take states and elapsed times to display
 * text, keeping no state of its own. click() and accessibilityLabel() both rest on isCapturing(),
 * so the label offers to stop just when a click would stop. Hotkey actions go through shortcut(),
 * which judges the action alone and leaves the take state to its caller.
 */
#include "VeskaUiModel/MicControl/MicControl.h"

#include <algorithm>

#include "VeskaUiModel/Text/UiString.h"

namespace veska {

std::optional<AppCommand> MicControl::click(const TakeState& takeState) {
    if (takeState.is<TakeState::Idle>() || takeState.is<TakeState::Done>()) {
        return AppCommand::startTake(TakeOrigin::icon);
    }
    if (isCapturing(takeState)) {
        return AppCommand::stopTake();
    }
    if (takeState.is<TakeState::Waiting>()) {
        return AppCommand::offerDiscardAndStartNew();
    }
    return std::nullopt;
}

bool MicControl::isCapturing(const TakeState& takeState) {
    return takeState.is<TakeState::Queued>() || takeState.isRetrying() || takeState.is<TakeState::Connecting>() ||
           takeState.is<TakeState::Recording>();
}

const std::string& MicControl::accessibilityLabel(const TakeState& takeState) {
    return UiStrings::text(isCapturing(takeState) ? UiString::stopDictation : UiString::startDictation);
}

std::string MicControl::timerText(std::uint64_t elapsedMs, bool capReached) {
    if (capReached) {
        return std::string(capTimer);
    }
    // The division drops the part second, and the bound of 599 holds the text at 9:59: 65,400 ms
    // gives 65 s and "1:05", while 600,000 ms without capReached still gives "9:59".
    const std::uint64_t seconds = std::min<std::uint64_t>(elapsedMs / 1000, 599);
    const std::uint64_t rest = seconds % 60;
    return std::to_string(seconds / 60) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

HotkeyMachine MicControl::phase1Hotkeys(HotkeyMode mode) {
    return HotkeyMachine(mode, /*escCancels=*/false, /*pasteLastEnabled=*/false);
}

std::optional<AppCommand> MicControl::shortcut(HotkeyAction action, UiPhase) {
    switch (action) {
        case HotkeyAction::startPushToTalk:
        case HotkeyAction::startHandsFree:
            return AppCommand::startTake(TakeOrigin::shortcut);
        case HotkeyAction::stopPushToTalk:
        case HotkeyAction::stopHandsFree:
            return AppCommand::stopTake();
        case HotkeyAction::cancel:
            return AppCommand::cancelTake();
        case HotkeyAction::pasteLast:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace veska
