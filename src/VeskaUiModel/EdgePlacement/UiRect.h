#pragma once

namespace veska {

// A rectangle in screen points with y growing upward: (x, y) is its lower-left corner. The placement rules
// work in this orientation; ScreenFlip converts to and from the y-down coordinates of the toolkit.
struct UiRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }

    friend bool operator==(const UiRect&, const UiRect&) = default;
};

}  // namespace veska
