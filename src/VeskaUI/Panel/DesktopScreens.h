#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "VeskaUI/Bubble/BubblePlacement.h"
#include "VeskaUiModel/EdgePlacement/ScreenFlip.h"

namespace veska {

// The desktop's screens in the toolkit's order, in y-up points, with the flip that converts between y-up and the
// toolkit's y-down coordinates. A plain value.
struct DesktopScreens {
    std::vector<ScreenArea> screens;
    std::optional<std::size_t> mainScreen;
    ScreenFlip flip;

    // The application's screens now (QGuiApplication::screens(), the primary one as main). GUI thread.
    static DesktopScreens current();
};

}  // namespace veska
