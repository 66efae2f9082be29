/*
 * Computes the bubble's place in y-up points from plain rectangles: first the visible frame to
 * use, then a width from that frame, then the panel's corner from the measured size.
 */
#include "VeskaUI/Bubble/BubblePlacement.h"

#include <algorithm>
#include <cmath>

namespace veska {

namespace {

// Rectangles that only touch at an edge do not overlap, nor does one with no area.
bool overlaps(const UiRect& a, const UiRect& b) {
    return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.x < b.maxX() && b.x < a.maxX() &&
           a.y < b.maxY() && b.y < a.maxY();
}

}  // namespace

UiRect BubblePlacement::visibleFrame(const UiRect& anchor, std::span<const ScreenArea> screens,
                                     std::optional<std::size_t> mainScreen) {
    for (const ScreenArea& screen : screens) {
        if (overlaps(screen.frame, anchor)) {
            return screen.visibleFrame;
        }
    }
    if (mainScreen && *mainScreen < screens.size()) {
        return screens[*mainScreen].visibleFrame;
    }
    return anchor;
}

double BubblePlacement::width(const UiRect& visibleFrame) {
    // A frame 1000 wide gives 320; one 1920 wide gives 614, cut to 380.
    return std::min(std::floor(widthShare * visibleFrame.width), maxWidth);
}

UiPoint BubblePlacement::origin(const UiRect& anchor, const UiRect& visibleFrame, double fittingWidth,
                                double fittingHeight, double margin) {
    // Adding the margin back lines up the visible edge, not the shadow's: anchor 1000, panel 432
    // and margin 26 give 582, so the bubble ends at 988.
    double x = anchor.x - anchorGap - fittingWidth + margin;
    x = std::max(x, visibleFrame.x - margin);
    double y = anchor.maxY() - fittingHeight + margin;
    y = std::max(y, visibleFrame.y - margin);
    // Applied last, so a bubble taller than the frame keeps its top in view.
    y = std::min(y, visibleFrame.maxY() - fittingHeight + margin);
    return UiPoint{x, y};
}

}  // namespace veska
