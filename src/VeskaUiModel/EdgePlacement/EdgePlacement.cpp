/*
 * Converts between a dropped position, a stored fraction and the disc's corner on a screen's right
 * edge. The three conversions share travel(), the range of y left once the disc's size and both
 * insets are taken off, so a fraction from relativeY() leads back to the same height on the same
 * frame. When that range is empty, they fall back to the middle.
 */
#include "VeskaUiModel/EdgePlacement/EdgePlacement.h"

#include <cmath>

namespace veska {

namespace edge_placement_detail {

struct Travel {
    double lower;
    double upper;
    // Strict, so relativeY() never divides by zero: size 56 with inset 12 in a frame 80 high makes
    // both bounds equal and does not fit.
    bool fits() const { return upper > lower; }
};

Travel travel(const UiRect& frame, double size, double inset) {
    return Travel{frame.y + inset, frame.y + frame.height - size - inset};
}

double rightEdgeX(const UiRect& frame, double size, double inset) { return frame.x + frame.width - size - inset; }

double centredY(const UiRect& frame, double size) { return frame.y + (frame.height - size) * 0.5; }

// A NaN fraction (a damaged stored value) lands at 0, like any value not above it.
double clampedFraction(double fraction) {
    if (!(fraction > 0)) {
        return 0;
    }
    return fraction > 1 ? 1 : fraction;
}

}  // namespace edge_placement_detail

UiPoint EdgePlacement::origin(UiPoint drop, const UiRect& visibleFrame, double size, double inset) {
    using namespace edge_placement_detail;
    const Travel range = travel(visibleFrame, size, inset);
    const double x = rightEdgeX(visibleFrame, size, inset);
    if (!range.fits()) {
        return UiPoint{x, centredY(visibleFrame, size)};
    }
    double y = drop.y;
    // Written as a negation so that a NaN y also lands on the lower bound.
    if (!(y > range.lower)) {
        y = range.lower;
    } else if (y > range.upper) {
        y = range.upper;
    }
    return UiPoint{x, y};
}

double EdgePlacement::relativeY(double originY, const UiRect& visibleFrame, double size, double inset) {
    using namespace edge_placement_detail;
    const Travel range = travel(visibleFrame, size, inset);
    if (!range.fits()) {
        return 0.5;
    }
    // With a frame at y 0, height 1080, size 56 and inset 12, travel runs from 12 to 1012, so an
    // origin of 262 gives 0.25.
    return clampedFraction((originY - range.lower) / (range.upper - range.lower));
}

UiPoint EdgePlacement::origin(double relativeY, const UiRect& visibleFrame, double size, double inset) {
    using namespace edge_placement_detail;
    const Travel range = travel(visibleFrame, size, inset);
    const double x = rightEdgeX(visibleFrame, size, inset);
    if (!range.fits()) {
        return UiPoint{x, centredY(visibleFrame, size)};
    }
    return UiPoint{x, range.lower + (range.upper - range.lower) * clampedFraction(relativeY)};
}

bool EdgePlacement::isClick(UiPoint from, UiPoint to) {
    // The axes are tested separately, so a move of 3 on both is a click and a move of 4 on one is
    // not.
    return std::abs(from.x - to.x) < clickSlop && std::abs(from.y - to.y) < clickSlop;
}

}  // namespace veska
