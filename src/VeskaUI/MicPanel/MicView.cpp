/*
 * Holds the microphone's state for its QML drawing and turns pointer events into callbacks. A look
 * is translated into colours and flags on each read, and a clock restarted with every new look
 * drives the pulse and the spinner. Pointer events feed one gesture object: a press starts it,
 * moves may shift the window, and the release or a lost grab ends it as a click, a drag or
 * nothing. The view moves its window during a drag but leaves the final place to onDragEnded.
 */
#include "VeskaUI/MicPanel/MicView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QToolTip>

#include <cmath>
#include <utility>

#include "VeskaUI/MicPanel/MicMotion.h"
#include "VeskaUI/Theme/InterfaceTokens.h"

namespace veska {

namespace mic_view_detail {

UiPoint toUiPoint(const QPointF& point) { return UiPoint{point.x(), point.y()}; }

}  // namespace mic_view_detail

MicView::MicView(QQuickItem* parent) : QQuickItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    // Hover for the tool tip arrives from QML through hoverAt(), so the item takes no hover events
    // itself.
    setAcceptHoverEvents(false);
    setImplicitSize(panelWidth, panelHeight);
}

void MicView::setLook(MicLook look) {
    if (look == look_) {
        return;
    }
    look_ = look;
    lookClock_.start();
    // Noted before the reset: if the motion already stood at zero, the pulse and the spinner have
    // not changed and need no second signal.
    const bool moved = motionMs_ != 0;
    motionMs_ = 0;
    // One notification: every property of the look changes together, before the next frame.
    emit lookChanged();
    if (moved) {
        emit motionChanged();
    }
}

int MicView::frameInterval() const { return MicMotion::frameIntervalMs; }
int MicView::pulseFrameInterval() const { return MicMotion::pulseFrameIntervalMs; }
qreal MicView::pulseScale() const { return MicMotion::pulseAt(motionMs_).scale; }
qreal MicView::pulseOpacity() const { return MicMotion::pulseAt(motionMs_).opacity; }
qreal MicView::spinnerRotation() const { return MicMotion::spinnerAngleAt(motionMs_); }

// The motion follows elapsed time, not the number of calls, so a late or skipped frame timer makes
// a larger step instead of slowing the animation.
void MicView::advanceMotion() {
    // The clock has not started if setLook() never changed the initial look; the motion then
    // begins at this first call.
    if (!lookClock_.isValid()) {
        lookClock_.start();
    }
    const auto now = static_cast<std::uint64_t>(lookClock_.elapsed());
    if (now != motionMs_) {
        motionMs_ = now;
        emit motionChanged();
    }
}

// An empty string still counts as a shown timer; only an absent value hides it. The signal also
// makes the controller recompute the window's shape.
void MicView::setTimerText(std::optional<std::string> text) {
    if (text == timerText_) {
        return;
    }
    timerText_ = std::move(text);
    emit timerChanged();
}

QString MicView::lookName() const { return QString::fromLatin1(MicLooks::name(look_)); }
QColor MicView::circleFill() const { return toQColor(MicLooks::style(look_).circleFill); }
QColor MicView::circleStroke() const { return toQColor(MicLooks::style(look_).circleStroke); }
bool MicView::glyphShown() const { return MicLooks::style(look_).glyphTint.has_value(); }
QColor MicView::glyphTint() const {
    const auto tint = MicLooks::style(look_).glyphTint;
    return tint ? toQColor(*tint) : QColor(Qt::transparent);
}
bool MicView::pulseShown() const { return MicLooks::style(look_).pulse; }
bool MicView::spinnerShown() const { return MicLooks::style(look_).spinner; }
QString MicView::timerLabel() const { return timerText_ ? QString::fromStdString(*timerText_) : QString(); }

void MicView::setAccessibilityLabel(const QString& label) {
    if (label != accessibilityLabel_) {
        accessibilityLabel_ = label;
        emit accessibilityLabelChanged();
    }
}

void MicView::setToolTip(const QString& toolTip) {
    if (toolTip != toolTip_) {
        toolTip_ = toolTip;
        emit toolTipChanged();
    }
}

void MicView::setDrawsShadow(bool draws) {
    if (draws != drawsShadow_) {
        drawsShadow_ = draws;
        emit drawsShadowChanged();
    }
}

// Qt Quick asks this when it delivers pointer events, so presses on the corners and the timer band
// miss the item. With centre (40, 40) and radius 28, (68, 40) is just inside at 784, while (12,
// 12) is outside at 1568.
bool MicView::contains(const QPointF& point) const {
    const double dx = point.x() - centreX;
    const double dy = point.y() - centreY;
    const double radius = discSize / 2;
    return dx * dx + dy * dy <= radius * radius;
}

bool MicView::accessibilityPress() {
    if (onClick) {
        onClick();
    }
    return true;
}

bool MicView::accessibilityShowMenu() {
    if (onMenuAction) {
        onMenuAction();
    }
    return true;
}

void MicView::hoverAt(bool inside, QPointF globalPosition) {
    // Tool tips are widgets; an application without them shows none.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return;
    }
    // An empty text takes the hiding branch even while the pointer is inside.
    if (inside && !toolTip_.isEmpty()) {
        QToolTip::showText(globalPosition.toPoint(), toolTip_);
    } else {
        QToolTip::hideText();
    }
}

void MicView::mousePressEvent(QMouseEvent* event) {
    // Refused while a left press is under way, so a menu cannot open in the middle of a drag; the
    // event then falls through and is ignored.
    if (event->button() == Qt::RightButton && onContextMenu && !gesture_.pressed()) {
        onContextMenu();
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    std::optional<UiPoint> origin;
    if (QQuickWindow* panel = window()) {
        origin = UiPoint{double(panel->x()), double(panel->y())};
    }
    // Global positions are used because the window follows the pointer: local coordinates would
    // shift with every move the drag itself causes. The window's corner at the press is the base
    // for the later positions.
    gesture_.press(mic_view_detail::toUiPoint(event->globalPosition()), origin);
    event->accept();
}

void MicView::mouseMoveEvent(QMouseEvent* event) {
    QQuickWindow* panel = window();
    if (panel == nullptr) {
        return;
    }
    // Desktop coordinates grow downward here; the gesture uses only differences, so no flip is needed.
    const std::optional<UiPoint> origin = gesture_.move(mic_view_detail::toUiPoint(event->globalPosition()));
    // No position from the gesture means the window stays put and onDragMoved does not run.
    if (!origin) {
        return;
    }
    // Moved before the callback, so a listener that reads the window's position gets the new one.
    panel->setPosition(static_cast<int>(std::lround(origin->x)), static_cast<int>(std::lround(origin->y)));
    if (onDragMoved) {
        onDragMoved();
    }
}

void MicView::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go of the right button must not end a left press that is still held.
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // release() ends the gesture and gives a single outcome, so a drag does not also count as a
    // click.
    switch (gesture_.release()) {
        case MicGesture::Release::click:
            if (onClick) {
                onClick();
            }
            break;
        case MicGesture::Release::dragEnded:
            if (onDragEnded) {
                onDragEnded();
            }
            break;
        case MicGesture::Release::none:
            break;
    }
}

// The order of the tests matters: release() is called only for a press still in progress, and it
// comes before the callback test so that the gesture ends even when onDragEnded is unset.
void MicView::mouseUngrabEvent() {
    // The press was taken away (the window was hidden, another grab): a drag still settles, a click is dropped.
    if (gesture_.pressed() && gesture_.release() == MicGesture::Release::dragEnded && onDragEnded) {
        onDragEnded();
    }
}

}  // namespace veska
