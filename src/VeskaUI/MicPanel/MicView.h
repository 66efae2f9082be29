#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "VeskaUI/MicPanel/MicGesture.h"
#include "VeskaUI/MicPanel/MicLook.h"

namespace veska {

// The on-screen microphone (the QML type "MicViewBase", drawn by qml/MicView.qml): an 80 x 94 item with the
// 56-point disc at (12, 12) in its own y-down coordinates and the timer band below it. It shows a look and the
// elapsed time, and turns the pointer into a click or a vertical drag of its window. Only the disc takes the
// pointer. It is an accessible button whose press action clicks and whose menu action opens the
// popover (MicAccessible).
//
// The look and the timer text are applied only when they change, so the shell may refresh on every model tick
// without restarting an animation. The callbacks run on the GUI thread from event handling; they may move or
// hide the window but must not destroy the view. GUI thread.
class MicView : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QString lookName READ lookName NOTIFY lookChanged)
    Q_PROPERTY(QColor circleFill READ circleFill NOTIFY lookChanged)
    Q_PROPERTY(QColor circleStroke READ circleStroke NOTIFY lookChanged)
    Q_PROPERTY(bool glyphShown READ glyphShown NOTIFY lookChanged)
    Q_PROPERTY(QColor glyphTint READ glyphTint NOTIFY lookChanged)
    Q_PROPERTY(bool pulseShown READ pulseShown NOTIFY lookChanged)
    Q_PROPERTY(bool spinnerShown READ spinnerShown NOTIFY lookChanged)
    Q_PROPERTY(QString timerText READ timerLabel NOTIFY timerChanged)
    Q_PROPERTY(bool timerShown READ timerShown NOTIFY timerChanged)
    Q_PROPERTY(
        QString accessibilityLabel READ accessibilityLabel WRITE setAccessibilityLabel NOTIFY accessibilityLabelChanged)
    Q_PROPERTY(QString toolTip READ toolTip WRITE setToolTip NOTIFY toolTipChanged)
    Q_PROPERTY(bool drawsShadow READ drawsShadow WRITE setDrawsShadow NOTIFY drawsShadowChanged)
    Q_PROPERTY(int frameInterval READ frameInterval CONSTANT)
    Q_PROPERTY(int pulseFrameInterval READ pulseFrameInterval CONSTANT)
    Q_PROPERTY(qreal pulseScale READ pulseScale NOTIFY motionChanged)
    Q_PROPERTY(qreal pulseOpacity READ pulseOpacity NOTIFY motionChanged)
    Q_PROPERTY(qreal spinnerRotation READ spinnerRotation NOTIFY motionChanged)

public:
    static constexpr double side = 12;
    static constexpr double timerBand = 26;
    static constexpr double discSize = 56;
    static constexpr double panelWidth = 2 * side + discSize;
    static constexpr double panelHeight = side + discSize + timerBand;
    // The disc's centre in the item's y-down coordinates.
    static constexpr double centreX = side + discSize / 2;
    static constexpr double centreY = side + discSize / 2;

    // Where the timer's label sits in the band, with room for "10:00".
    static QRectF timerLabelFrame() { return QRectF(16, 74, 48, 16); }
    static constexpr double timerLabelRadius = 4;

    explicit MicView(QQuickItem* parent = nullptr);

    std::function<void()> onClick;
    // A secondary-button press on the disc (the context-menu gesture); unset, that button is not taken.
    std::function<void()> onContextMenu;
    // The accessible menu action (MicAccessible), which has no pointer to place a menu by.
    std::function<void()> onMenuAction;
    std::function<void()> onDragMoved;
    std::function<void()> onDragEnded;

    MicLook look() const { return look_; }
    void setLook(MicLook look);
    const std::optional<std::string>& timerValue() const { return timerText_; }
    void setTimerText(std::optional<std::string> text);

    QString lookName() const;
    QColor circleFill() const;
    QColor circleStroke() const;
    bool glyphShown() const;
    QColor glyphTint() const;
    bool pulseShown() const;
    bool spinnerShown() const;
    QString timerLabel() const;
    bool timerShown() const { return timerText_.has_value(); }
    QString accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(const QString& label);
    QString toolTip() const { return toolTip_; }
    void setToolTip(const QString& toolTip);
    bool drawsShadow() const { return drawsShadow_; }
    void setDrawsShadow(bool draws);

    // The pulse and the spinner (MicMotion) at the time since the current look began. The view's frame timers
    // call advanceMotion() once a frame interval (the pulse's own, the spinner's) while one of them shows; a new
    // look starts them from zero.
    int frameInterval() const;
    int pulseFrameInterval() const;
    qreal pulseScale() const;
    qreal pulseOpacity() const;
    qreal spinnerRotation() const;
    Q_INVOKABLE void advanceMotion();

    // Within the disc: squared distance from its centre at most its radius squared.
    bool contains(const QPointF& point) const override;

    // The accessibility press: clicks when a click callback is set; always handled.
    Q_INVOKABLE bool accessibilityPress();
    // The accessibility menu action: runs the menu-action callback when set; always handled.
    bool accessibilityShowMenu();

    // The hover that shows the tool tip, from the QML view.
    Q_INVOKABLE void hoverAt(bool inside, QPointF globalPosition);

signals:
    void lookChanged();
    void timerChanged();
    void accessibilityLabelChanged();
    void toolTipChanged();
    void drawsShadowChanged();
    void motionChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;

private:
    MicLook look_ = MicLook::idle;
    std::optional<std::string> timerText_;
    QString accessibilityLabel_;
    QString toolTip_;
    bool drawsShadow_ = true;
    MicGesture gesture_;
    QElapsedTimer lookClock_;
    std::uint64_t motionMs_ = 0;
};

}  // namespace veska
