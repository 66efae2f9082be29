#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "VeskaUiModel/EdgePlacement/UiPoint.h"
#include "VeskaUiModel/EdgePlacement/UiRect.h"

namespace veska {

// One screen of the desktop in y-up points: its whole frame and the part free of panels and docks.
struct ScreenArea {
    UiRect frame;
    UiRect visibleFrame;
};

// Where the bubble goes beside its anchor (the microphone disc), in y-up points. Pure.
//
// The visible bubble's right edge sits anchorGap left of the anchor and its top is level with the anchor's top;
// it stays inside the visible frame on the left, at the bottom and at the top (the top wins for a bubble taller
// than the frame); the right side is not clamped. Sizes include the transparent shadow margin on every side.
struct BubblePlacement {
    static constexpr double anchorGap = 12;
    static constexpr double widthShare = 0.32;
    static constexpr double maxWidth = 380;

    // The visible frame of the first screen whose frame overlaps the anchor; else the main screen's; else, with
    // no screen at all, the anchor itself.
    static UiRect visibleFrame(const UiRect& anchor, std::span<const ScreenArea> screens,
                               std::optional<std::size_t> mainScreen);
    // The bubble's width on that frame: a third of it or so, never wider than maxWidth.
    static double width(const UiRect& visibleFrame);
    // The panel's lower-left corner for a panel of the fitting size.
    static UiPoint origin(const UiRect& anchor, const UiRect& visibleFrame, double fittingWidth, double fittingHeight,
                          double margin);
};

}  // namespace veska
