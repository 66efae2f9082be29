#pragma once

#include "VeskaUiModel/EdgePlacement/UiPoint.h"
#include "VeskaUiModel/EdgePlacement/UiRect.h"

namespace veska {

// The one conversion between the toolkit's desktop coordinates (origin at the top-left of the primary screen,
// y growing downward) and the y-up coordinates of the placement rules (origin at the bottom-left of the primary
// screen). A reflection about the primary screen's height, so every screen of the desktop, above, below or
// beside the primary one, keeps its place. A plain value; pure.
struct ScreenFlip {
    double primaryHeight = 0;

    UiRect toYUp(const UiRect& yDown) const {
        return UiRect{yDown.x, primaryHeight - yDown.y - yDown.height, yDown.width, yDown.height};
    }
    UiRect toYDown(const UiRect& yUp) const {
        return UiRect{yUp.x, primaryHeight - yUp.y - yUp.height, yUp.width, yUp.height};
    }
    UiPoint toYUp(const UiPoint& yDown) const { return UiPoint{yDown.x, primaryHeight - yDown.y}; }
    UiPoint toYDown(const UiPoint& yUp) const { return UiPoint{yUp.x, primaryHeight - yUp.y}; }
};

}  // namespace veska
