#include "VeskaUI/Bubble/BodyTextItem.h"

#include <QPainter>
#include <QVariantMap>

namespace veska {

BodyTextItem::BodyTextItem(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void BodyTextItem::setRuns(const QVariantList& runs) {
    if (runs == runs_) {
        return;
    }
    runs_ = runs;
    emit runsChanged();
    relayout();
}

void BodyTextItem::setFont(const QFont& font) {
    if (font == font_) {
        return;
    }
    font_ = font;
    emit fontChanged();
    relayout();
}

void BodyTextItem::setLineHeight(qreal lineHeight) {
    if (lineHeight == lineHeight_) {
        return;
    }
    lineHeight_ = lineHeight;
    emit lineHeightChanged();
    relayout();
}

void BodyTextItem::setUnderlineColor(const QColor& color) {
    if (color == underlineColor_) {
        return;
    }
    underlineColor_ = color;
    emit underlineColorChanged();
    update();
}

void BodyTextItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width()) {
        relayout();
    }
}

void BodyTextItem::relayout() {
    std::vector<BodyTextRun> runs;
    for (const QVariant& value : runs_) {
        const QVariantMap run = value.toMap();
        runs.push_back(BodyTextRun{run.value(QStringLiteral("text")).toString(),
                                   run.value(QStringLiteral("color")).value<QColor>(),
                                   run.value(QStringLiteral("underline")).toBool()});
    }
    const int before = lineCount();
    layout_ = std::make_unique<BodyTextLayout>(runs, font_, width(), lineHeight_);
    setImplicitHeight(layout_->height());
    if (lineCount() != before) {
        emit layoutChanged();
    }
    update();
}

void BodyTextItem::paint(QPainter* painter) {
    if (layout_) {
        layout_->draw(*painter, QPointF(0, 0), underlineColor_);
    }
}

}  // namespace veska
