#include "VeskaLinux/Workspace/X11WindowPlace.h"

#include "VeskaLinux/X11/X11Support.h"

namespace veska {

std::optional<X11WindowPlace::Frame> X11WindowPlace::onRoot(std::uint64_t window) {
    auto opened = x11::openDisplay();
    if (!opened) {
        return std::nullopt;
    }
    Display* display = opened.value().get();
    x11::ErrorTrap trap(display);
    XWindowAttributes attributes{};
    int x = 0;
    int y = 0;
    Window child = 0;
    const Window target = static_cast<Window>(window);
    if (XGetWindowAttributes(display, target, &attributes) == 0 ||
        XTranslateCoordinates(display, target, attributes.root, 0, 0, &x, &y, &child) == 0 || trap.sync() != 0) {
        return std::nullopt;
    }
    // Not on the screen yet (or any more): the host has not mapped it, so it has no place anyone could click.
    if (attributes.map_state != IsViewable) {
        return std::nullopt;
    }
    return Frame{x, y, attributes.width, attributes.height};
}

}  // namespace veska
