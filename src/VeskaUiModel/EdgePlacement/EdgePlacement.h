#pragma once

#include "VeskaUiModel/EdgePlacement/UiPoint.h"
#include "VeskaUiModel/EdgePlacement/UiRect.h"

namespace veska {

// Where the microphone disc sits: always on the right edge of a screen's visible frame, anywhere from its bottom
// to its top, stored as a fraction of that travel so the place survives a change of screen size. All in y-up
// screen points (see UiRect). Pure functions.
struct EdgePlacement {
    static constexpr double micSize = 56;
    static constexpr double inset = 12;
    // Movement on either axis below this still counts as a click.
    static constexpr double clickSlop = 4;

    // Where a disc dropped with its lower-left corner at `drop` settles: against the right edge, with y clamped
    // into the frame; centred vertically when the frame is too short.
    static UiPoint origin(UiPoint drop, const UiRect& visibleFrame, double size, double inset);

    // The disc's height on the frame as a fraction in [0, 1]; 0.5 when the frame is too short.
    static double relativeY(double originY, const UiRect& visibleFrame, double size, double inset);

    // The disc's lower-left corner for a stored fraction (clamped into [0, 1]).
    static UiPoint origin(double relativeY, const UiRect& visibleFrame, double size, double inset);

    // Strictly less than clickSlop on both axes.
    static bool isClick(UiPoint from, UiPoint to);
};

}  // namespace veska
