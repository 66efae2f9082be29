#pragma once

#include <QQuickView>
#include <QRectF>

#include <chrono>
#include <span>
#include <vector>

#include "VeskaUI/Panel/PanelInvariants.h"
#include "VeskaUiModel/Platform/PanelWindowSystem.h"

namespace veska {

// The window of every surface that floats over other applications: a frameless, transparent tool window that
// stays on top, appears on every desktop and outside the taskbar, and never takes the keyboard focus, so
// showing or clicking it leaves the user's application and its field focused.
//
// GUI thread. The window system object must outlive the panel. The panel is hidden until showWithoutFocus().
class FloatingPanel : public QQuickView {
    Q_OBJECT

public:
    static constexpr Qt::WindowFlags requiredFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                     Qt::WindowDoesNotAcceptFocus;

    // The corner radius of what floating panels draw; the cut-out window follows it.
    static constexpr double cornerRadius = 6;

    FloatingPanel(PanelWindowSystem& windowSystem, QQmlEngine* engine, QWindow* parent = nullptr);

    // Shows the panel in front without activating it.
    void showWithoutFocus();

    // Where the panel takes clicks, in its own coordinates; elsewhere clicks reach the windows below. Where
    // windows cannot be translucent the window is also cut to this area (drawing outside it would be black).
    void setInteractiveArea(const QRectF& area);
    // Only these rectangles (device pixels) take clicks. A region this window already has is not sent again:
    // every setting waits on the display server several times, and the surfaces lay out again on each change
    // of their text, mostly without changing the region.
    void setInputRegion(std::span<const PanelPixelRect> region);

    PanelWindowSystem& windowSystem() const { return windowSystem_; }
    bool translucent() const { return translucent_; }

    PanelFacts facts() const;

    // While a hold lives, no floating panel draws: the frames asked for meanwhile are drawn when the last hold
    // ends, or once the first hold has lasted `limit`, whichever comes first. A final on its way into a field
    // holds them, so the GUI thread and the display server are free for the insertion, which a frame of the
    // bubble and one of the microphone delayed by milliseconds. GUI thread; holds may nest.
    class FrameHold {
    public:
        explicit FrameHold(std::chrono::milliseconds limit = std::chrono::milliseconds(100));
        ~FrameHold();
        FrameHold(const FrameHold&) = delete;
        FrameHold& operator=(const FrameHold&) = delete;
    };

protected:
    bool event(QEvent* event) override;

private:
    PanelWindowSystem& windowSystem_;
    bool translucent_;
    // The region last set and the window it was set on (0: none, or that window is gone).
    std::vector<PanelPixelRect> inputRegion_;
    WId inputRegionWindow_ = 0;
};

}  // namespace veska
