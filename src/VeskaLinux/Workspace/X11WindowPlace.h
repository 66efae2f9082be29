#pragma once

#include <cstdint>
#include <optional>

namespace veska {

// Where an X11 window is on the screen, asked of the X server itself: a window that another client has
// reparented (a tray icon embedded in a tray host) is placed by that client, and the toolkit's own idea of its
// position is then stale.
//
// Thread: any; opens a short connection of its own per call (never the toolkit's). Never throws.
struct X11WindowPlace {
    struct Frame {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    // The window's frame in root-window pixels; none without a display, when the window is gone, or while it
    // (or a window it is inside) is not mapped.
    static std::optional<Frame> onRoot(std::uint64_t window);
};

}  // namespace veska
