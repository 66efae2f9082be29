#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QSizeF>

namespace veska {

// What a soft shadow looks like apart from its size: a rounded rectangle inset by `margin`, moved down by
// `offsetY`, blurred by `blur` and tinted with `color` (its opacity included).
struct ShadowShape {
    qreal margin = 0;
    qreal radius = 0;
    qreal blur = 0;
    qreal offsetY = 0;
    QColor color = Qt::black;

    bool operator==(const ShadowShape&) const = default;
};

// The pictures behind ShadowItem; pure, any thread. A grown shadow differs from a smaller one of the same
// shape only by longer straight runs: away from the corners every column (row) of the middle is the same. So
// a resize repeats the middle column and row of a small picture drawn once, instead of drawing and blurring
// the whole area again (whose painting the raster engine spreads over helper threads the GUI thread waits for).
struct ShadowPicture {
    // The shadow of `size` drawn and blurred in full; its pixel size is `size` rounded up.
    static QImage drawn(const ShadowShape& shape, QSizeF size);
    // The smallest size, with the same fractions of a pixel as `size`, whose picture holds a run of identical
    // middle columns and rows that stretch() can repeat; `size` itself when it is no larger.
    static QSizeF stretchable(const ShadowShape& shape, QSizeF size);
    // The picture of `size` made from `base`, drawn() at stretchable(shape, size), by repeating its middle column
    // and row; the same pixels as drawn(shape, size).
    static QImage stretched(const QImage& base, const ShadowShape& shape, QSizeF size);
};

// The QML item "SoftShadow": a blurred rounded rectangle the size of `target` (in the item's own coordinates,
// given by its margin), offset and tinted, painted into transparent surroundings. Drawn by hand because the
// toolkit's effect modules are not part of the platform. Where windows cannot be translucent, `backdrop` (a
// picture of what lies under the item, taken before its window showed) is painted first and the shadow falls on
// it, so a window can show a shadow without a compositor. GUI thread.
class ShadowItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(qreal margin READ margin WRITE setMargin NOTIFY shapeChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY shapeChanged)
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY shapeChanged)
    Q_PROPERTY(qreal offsetY READ offsetY WRITE setOffsetY NOTIFY shapeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged)
    Q_PROPERTY(QImage backdrop READ backdrop WRITE setBackdrop NOTIFY backdropChanged)

public:
    explicit ShadowItem(QQuickItem* parent = nullptr);

    qreal margin() const { return shape_.margin; }
    void setMargin(qreal value);
    qreal radius() const { return shape_.radius; }
    void setRadius(qreal value);
    qreal blur() const { return shape_.blur; }
    void setBlur(qreal value);
    qreal offsetY() const { return shape_.offsetY; }
    void setOffsetY(qreal value);
    QColor color() const { return shape_.color; }
    void setColor(const QColor& value);
    QImage backdrop() const { return backdrop_; }
    void setBackdrop(const QImage& value);

    void paint(QPainter* painter) override;

signals:
    void shapeChanged();
    void backdropChanged();

private:
    void invalidate();

    ShadowShape shape_;
    // The small picture resizes are made from, and the size it was drawn at.
    QImage base_;
    QSizeF baseSize_;
    // The picture for the item's current size.
    QImage cached_;
    QSizeF cachedSize_;
    QImage backdrop_;
};

}  // namespace veska
