#pragma once

#include <QColor>
#include <QFont>
#include <QQuickPaintedItem>
#include <QVariantList>

#include <memory>

#include "VeskaUI/Bubble/BodyTextLayout.h"

namespace veska {

// The QML item "BodyText": runs of plain text on a fixed line pitch, uncertain runs underlined. Its lineCount
// and implicitHeight come from the same layout it paints. runs is a list of {text, color, underline}; text is
// never interpreted as markup. GUI thread.
class BodyTextItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QVariantList runs READ runs WRITE setRuns NOTIFY runsChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(qreal lineHeight READ lineHeight WRITE setLineHeight NOTIFY lineHeightChanged)
    Q_PROPERTY(QColor underlineColor READ underlineColor WRITE setUnderlineColor NOTIFY underlineColorChanged)
    Q_PROPERTY(int lineCount READ lineCount NOTIFY layoutChanged)

public:
    explicit BodyTextItem(QQuickItem* parent = nullptr);

    QVariantList runs() const { return runs_; }
    void setRuns(const QVariantList& runs);
    QFont font() const { return font_; }
    void setFont(const QFont& font);
    qreal lineHeight() const { return lineHeight_; }
    void setLineHeight(qreal lineHeight);
    QColor underlineColor() const { return underlineColor_; }
    void setUnderlineColor(const QColor& color);
    int lineCount() const { return layout_ ? layout_->lineCount() : 0; }

    void paint(QPainter* painter) override;

signals:
    void runsChanged();
    void fontChanged();
    void lineHeightChanged();
    void underlineColorChanged();
    void layoutChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void relayout();

    QVariantList runs_;
    QFont font_;
    qreal lineHeight_ = 20;
    QColor underlineColor_;
    std::unique_ptr<BodyTextLayout> layout_;
};

}  // namespace veska
