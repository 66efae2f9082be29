#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>

namespace veska {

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

    qreal margin() const { return margin_; }
    void setMargin(qreal value);
    qreal radius() const { return radius_; }
    void setRadius(qreal value);
    qreal blur() const { return blur_; }
    void setBlur(qreal value);
    qreal offsetY() const { return offsetY_; }
    void setOffsetY(qreal value);
    QColor color() const { return color_; }
    void setColor(const QColor& value);
    QImage backdrop() const { return backdrop_; }
    void setBackdrop(const QImage& value);

    void paint(QPainter* painter) override;

signals:
    void shapeChanged();
    void backdropChanged();

private:
    void invalidate();

    qreal margin_ = 0;
    qreal radius_ = 0;
    qreal blur_ = 0;
    qreal offsetY_ = 0;
    QColor color_ = Qt::black;
    QImage cached_;
    QImage backdrop_;
};

}  // namespace veska
