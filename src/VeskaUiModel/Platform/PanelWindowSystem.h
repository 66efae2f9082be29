#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "VeskaCore/Platform/Unavailable.h"

namespace veska {

// A rectangle in a window's own device pixels.
struct PanelPixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const PanelPixelRect&, const PanelPixelRect&) = default;
};

// What the window system says about a mapped panel window, for the panel check.
struct PanelWindowFacts {
    bool sticky = false;  // on every desktop
    bool above = false;   // stacked above normal windows
    bool skipTaskbar = false;
    bool skipPager = false;
    bool utilityType = false;  // a utility window, not a normal one
    bool inputHint = false;    // the window asks the window manager for the keyboard focus
    bool takeFocus = false;    // the window offers to take the focus itself
    bool transient = false;    // tied to another window (hidden and raised with it)
};

// The window-system side of the floating panels: what the toolkit's own window flags cannot say. Forms: the X11
// one (VeskaLinux), and UnavailablePanelWindowSystem where there is no such window system (offscreen, Wayland).
//
// Window ids are the toolkit's native ids (QWindow::winId()). GUI thread; nothing fails loudly: a window that
// went away or a request the server refused is ignored.
class PanelWindowSystem {
public:
    virtual ~PanelWindowSystem() = default;

    // Whether a window's transparent pixels show what lies behind it. Without that (no compositing manager)
    // they paint black, and a panel must shape itself to what it draws.
    virtual bool translucentWindows() = 0;
    // Called before every show of an unmapped window: on every desktop, above others, out of the taskbar and
    // pager, a utility window.
    virtual void prepare(std::uint64_t windowId) = 0;
    // Only these rectangles take pointer input; elsewhere clicks reach the windows below.
    virtual void setInputRegion(std::uint64_t windowId, std::span<const PanelPixelRect> region) = 0;
    // None when the window system cannot tell (or the window is gone).
    virtual std::optional<PanelWindowFacts> inspect(std::uint64_t windowId) = 0;
};

// The form for platforms without a window system to talk to; translucency is what the platform renders (true
// for offscreen rendering).
class UnavailablePanelWindowSystem final : public PanelWindowSystem, public Unavailable {
public:
    UnavailablePanelWindowSystem(std::string reason, bool translucent)
        : Unavailable(std::move(reason)), translucent_(translucent) {}

    bool translucentWindows() override { return translucent_; }
    void prepare(std::uint64_t) override {}
    void setInputRegion(std::uint64_t, std::span<const PanelPixelRect>) override {}
    std::optional<PanelWindowFacts> inspect(std::uint64_t) override { return std::nullopt; }

private:
    bool translucent_;
};

}  // namespace veska
