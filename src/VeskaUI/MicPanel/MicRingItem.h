#pragma once

#include <QColor>
#include <QQuickPaintedItem>

namespace veska {

// The QML item "MicRing": a circle (or an arc of one, clockwise from three o'clock) inscribed in the item, its
// stroke inside the item's bounds, optionally filled. It is painted into the item's cached picture only when one
// of its own properties changes: a scale, a rotation or an opacity on it (the pulse, the spinner) moves that
// picture without stroking the path again, which the software scene graph would do for a Shape on every frame.
// GUI thread.
class MicRingItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor strokeColor READ strokeColor WRITE setStrokeColor NOTIFY ringChanged)
    Q_PROPERTY(QColor fillColor READ ringFill WRITE setRingFill NOTIFY ringChanged)
    Q_PROPERTY(qreal strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY ringChanged)
    Q_PROPERTY(qreal sweepAngle READ sweepAngle WRITE setSweepAngle NOTIFY ringChanged)
    Q_PROPERTY(bool roundCap READ roundCap WRITE setRoundCap NOTIFY ringChanged)

public:
    explicit MicRingItem(QQuickItem* parent = nullptr);

    QColor strokeColor() const { return stroke_; }
    void setStrokeColor(const QColor& color);
    QColor ringFill() const { return fill_; }
    void setRingFill(const QColor& color);
    qreal strokeWidth() const { return strokeWidth_; }
    void setStrokeWidth(qreal width);
    // Degrees; 360 (or more) is the whole circle.
    qreal sweepAngle() const { return sweep_; }
    void setSweepAngle(qreal degrees);
    bool roundCap() const { return roundCap_; }
    void setRoundCap(bool round);

    void paint(QPainter* painter) override;

signals:
    void ringChanged();

private:
    void changed();

    QColor stroke_ = Qt::black;
    QColor fill_ = Qt::transparent;
    qreal strokeWidth_ = 1;
    qreal sweep_ = 360;
    bool roundCap_ = false;
};

}  // namespace veska
