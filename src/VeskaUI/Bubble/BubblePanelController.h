#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantAnimation>

#include <cstdint>
#include <functional>
#include <memory>

#include "VeskaUI/Bubble/BubbleStore.h"
#include "VeskaUI/Panel/DesktopScreens.h"
#include "VeskaUI/Panel/FloatingPanel.h"
#include "VeskaUiModel/EdgePlacement/UiRect.h"

class QQmlEngine;
class QQuickItem;

namespace veska {

// Owns the bubble's floating panel: shows the bubble view beside an anchor (the microphone disc), follows the
// store's state and opacity, fades the panel out when the bubble hides, and turns hover into bubble inputs.
//
// Each fade-out carries a generation; a layout cancels it by moving the generation on, so a fade that completes
// late never hides a bubble shown since. The store's signals are taken queued, so layout never runs inside the
// store's send(). GUI thread. The store, the window system and the engine must outlive the controller.
class BubblePanelController : public QObject {
    Q_OBJECT

public:
    // The anchor rectangle in y-up desktop points.
    using Anchor = std::function<UiRect()>;
    using Screens = std::function<DesktopScreens()>;

    static constexpr int fadeOutMs = 300;
    static constexpr int opacityMs = 100;

    BubblePanelController(BubbleStore& store, Anchor anchor, PanelWindowSystem& windowSystem, QQmlEngine& engine,
                          Screens screens = &DesktopScreens::current, QObject* parent = nullptr);
    ~BubblePanelController() override;

    // Places, shows or hides the bubble for the store's current state.
    void layout();

    FloatingPanel& panel() { return *panel_; }
    QQuickItem* view() const;
    bool hiding() const { return hiding_; }
    // The alpha the panel is drawn with (applied to the content where windows are translucent).
    double alpha() const { return alpha_; }

private:
    void applyOpacity(double target);
    void fadeOut();
    void setAlpha(double alpha);
    void animateAlpha(double to, int durationMs, QEasingCurve curve);

private slots:
    void onHover(bool inside);

private:
    BubbleStore& store_;
    Anchor anchor_;
    Screens screens_;
    std::unique_ptr<FloatingPanel> panel_;
    QVariantAnimation animation_;
    bool hiding_ = false;
    std::uint64_t fadeGeneration_ = 0;
    double alpha_ = 1;
};

}  // namespace veska
