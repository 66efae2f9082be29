#pragma once

namespace veska {

// A point in screen points, y growing upward (see UiRect).
struct UiPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const UiPoint&, const UiPoint&) = default;
};

}  // namespace veska
