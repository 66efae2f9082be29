#pragma once

#include <optional>

#include "VeskaCore/StateMachine/TakeState.h"
#include "VeskaUiModel/Bubble/BubbleState.h"
#include "VeskaUiModel/Contrast/UiColor.h"

namespace veska {

// The four looks of the microphone, shared by the floating disc and the touch strip button.
enum class MicLook { idle, recording, finishing, attention };

// How the disc draws one look. A plain value.
struct MicLookStyle {
    UiColor circleFill;
    UiColor circleStroke;
    // None: the glyph is hidden.
    std::optional<UiColor> glyphTint;
    bool pulse = false;
    bool spinner = false;

    friend bool operator==(const MicLookStyle&, const MicLookStyle&) = default;
};

// The touch strip button's colours for one look; none is the system's default.
struct MicButtonColors {
    std::optional<UiColor> bezel;
    std::optional<UiColor> contentTint;

    friend bool operator==(const MicButtonColors&, const MicButtonColors&) = default;
};

// Pure rules; any thread.
struct MicLooks {
    // The first matching row wins: a bubble problem, whatever the take; capturing; waiting; stopping; the rest.
    static MicLook of(const TakeState& takeState, const BubbleState& bubble);
    static MicLookStyle style(MicLook look);
    static MicButtonColors buttonColors(MicLook look);
    // "idle", "recording", "finishing", "attention".
    static const char* name(MicLook look);
};

}  // namespace veska
