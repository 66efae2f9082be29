#pragma once

#include <memory>
#include <string>

#include "VeskaCore/Support/Result.h"
#include "VeskaUiModel/Platform/PanelWindowSystem.h"

namespace veska {

// The floating panels' window-system side on X11, over a connection of its own (never the toolkit's): EWMH
// states and the utility window type set before each map, the SHAPE extension's input region, the compositing
// manager's selection (_NET_WM_CM_S<screen>) for translucency, and the window's properties read back for the
// panel check. X errors (a window that went away) are trapped and ignored. GUI thread.
class X11PanelWindowSystem final : public PanelWindowSystem {
public:
    // None when no X display can be opened (no DISPLAY, Wayland without X).
    static std::unique_ptr<X11PanelWindowSystem> open();
    // The session's form: this one, or the unavailable form (opaque windows) carrying why no X display opened.
    static std::unique_ptr<PanelWindowSystem> forSession();
    ~X11PanelWindowSystem() override;

    bool translucentWindows() override;
    void prepare(std::uint64_t windowId) override;
    void setInputRegion(std::uint64_t windowId, std::span<const PanelPixelRect> region) override;
    std::optional<PanelWindowFacts> inspect(std::uint64_t windowId) override;

    // The active window, for checks that a panel never took the focus: the one the window manager reports
    // (_NET_ACTIVE_WINDOW) while the keyboard focus is inside it, else the window that holds the keyboard focus;
    // 0 when the focus is nowhere, on the root or following the pointer.
    std::uint64_t activeWindow();

private:
    struct Connection;
    static Result<std::unique_ptr<X11PanelWindowSystem>, std::string> connect();
    explicit X11PanelWindowSystem(std::unique_ptr<Connection> connection);

    std::unique_ptr<Connection> connection_;
};

}  // namespace veska
