/*
 * Paints a ring or an arc from five properties. Each setter ignores an equal value and otherwise
 * goes through changed(), which notifies bindings and requests a repaint; paint() then draws from
 * the stored values alone.
 */
#include "VeskaUI/MicPanel/MicRingItem.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

namespace veska {

MicRingItem::MicRingItem(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void MicRingItem::changed() {
    emit ringChanged();
    update();
}

void MicRingItem::setStrokeColor(const QColor& color) {
    if (color != stroke_) {
        stroke_ = color;
        changed();
    }
}

void MicRingItem::setRingFill(const QColor& color) {
    if (color != fill_) {
        fill_ = color;
        changed();
    }
}

void MicRingItem::setStrokeWidth(qreal width) {
    if (width != strokeWidth_) {
        strokeWidth_ = width;
        changed();
    }
}

void MicRingItem::setSweepAngle(qreal degrees) {
    if (degrees != sweep_) {
        sweep_ = degrees;
        changed();
    }
}

void MicRingItem::setRoundCap(bool round) {
    if (round != roundCap_) {
        roundCap_ = round;
        changed();
    }
}

void MicRingItem::paint(QPainter* painter) {
    // The stroke's centre line sits half a stroke inside the item, so the whole stroke is within it.
    const qreal radius = std::min(width(), height()) / 2 - strokeWidth_ / 2;
    // An item 40 wide with a stroke of 2 gets radius 19, so its outer edge reaches 20. An item no
    // larger than its stroke draws nothing.
    if (radius <= 0) {
        return;
    }
    const QRectF circle(width() / 2 - radius, height() / 2 - radius, 2 * radius, 2 * radius);
    painter->setRenderHint(QPainter::Antialiasing, antialiasing());
    QPen pen(stroke_, strokeWidth_);
    pen.setCapStyle(roundCap_ ? Qt::RoundCap : Qt::FlatCap);
    // A pen of width 0 still draws a one-pixel line in Qt, so no stroke needs NoPen.
    if (strokeWidth_ <= 0 || stroke_.alpha() == 0) {
        pen = Qt::NoPen;
    }
    painter->setPen(pen);
    // Only the full circle is filled; an arc ignores the fill colour.
    if (sweep_ >= 360) {
        painter->setBrush(fill_.alpha() == 0 ? QBrush(Qt::NoBrush) : QBrush(fill_));
        painter->drawEllipse(circle);
        return;
    }
    // QPainter counts sixteenths of a degree, anticlockwise: a negative span runs clockwise.
    painter->setBrush(Qt::NoBrush);
    // Starts at three o'clock; a sweep of 90 gives a span of -1440.
    painter->drawArc(circle, 0, -static_cast<int>(sweep_ * 16));
}

}  // namespace veska
