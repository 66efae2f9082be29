/*
 * Reduces the state of the take and the bubble to one of four looks, then maps that look to
 * colours, motion flags or a name. of() makes the decision, and the other functions are plain
 * lookups on its result.
 */
#include "VeskaUI/MicPanel/MicLook.h"

#include "VeskaUI/Theme/InterfaceTokens.h"
#include "VeskaUiModel/Contrast/UiTokens.h"

namespace veska {

MicLook MicLooks::of(const TakeState& takeState, const BubbleState& bubble) {
    // Tested first, so a problem shown during a recording gives attention, not recording.
    if (bubble.is<BubbleState::Problem>()) {
        return MicLook::attention;
    }
    // Queued, connecting and retrying takes already look like recording, before the Recording
    // state is reached.
    if (takeState.is<TakeState::Queued>() || takeState.is<TakeState::RetryingBusy>() ||
        takeState.is<TakeState::RetryingUnavailable>() || takeState.is<TakeState::RetryingOffline>() ||
        takeState.is<TakeState::Connecting>() || takeState.is<TakeState::Recording>()) {
        return MicLook::recording;
    }
    if (takeState.is<TakeState::Waiting>()) {
        return MicLook::attention;
    }
    if (takeState.is<TakeState::Stopping>() || takeState.is<TakeState::QueuedStopping>()) {
        return MicLook::finishing;
    }
    return MicLook::idle;
}

MicLookStyle MicLooks::style(MicLook look) {
    switch (look) {
        case MicLook::recording:
            // Values follow the field order: fill, stroke, glyph tint, pulse, spinner.
            return MicLookStyle{UiTokens::vermilion, UiTokens::vermilion, UiTokens::ground, true, false};
        case MicLook::finishing:
            // No glyph tint here, so the spinner shows without the glyph.
            return MicLookStyle{UiTokens::sand, InterfaceTokens::rule, std::nullopt, false, true};
        case MicLook::attention:
            return MicLookStyle{UiTokens::sand, UiTokens::vermilion, UiTokens::greyMark, false, false};
        case MicLook::idle:
            // Idle leaves the switch for the return below, which also serves as the fallback.
            break;
    }
    return MicLookStyle{UiTokens::ground, UiTokens::ink, UiTokens::greyMark, false, false};
}

MicButtonColors MicLooks::buttonColors(MicLook look) {
    switch (look) {
        case MicLook::recording:
            return MicButtonColors{UiTokens::vermilion, UiTokens::ground};
        case MicLook::finishing:
        case MicLook::attention:
            return MicButtonColors{UiTokens::sand, UiTokens::ink};
        case MicLook::idle:
            break;
    }
    // Both colours stay empty, which leaves the button its system look.
    return MicButtonColors{};
}

const char* MicLooks::name(MicLook look) {
    switch (look) {
        case MicLook::recording:
            return "recording";
        case MicLook::finishing:
            return "finishing";
        case MicLook::attention:
            return "attention";
        case MicLook::idle:
            break;
    }
    return "idle";
}

}  // namespace veska
