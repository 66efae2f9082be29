#pragma once

#include <QColor>
#include <QQuickPaintedItem>

namespace veska {

// The QML item "MicGlyph": the microphone artwork scaled to fit the item, keeping its proportions, and painted
// in one tint (the artwork is a template: only its shape counts). Without artwork it paints nothing. GUI thread.
class MicGlyphItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor tint READ tint WRITE setTint NOTIFY tintChanged)
    Q_PROPERTY(bool hasArtwork READ hasArtwork CONSTANT)

public:
    explicit MicGlyphItem(QQuickItem* parent = nullptr);

    QColor tint() const { return tint_; }
    void setTint(const QColor& tint);
    bool hasArtwork() const;

    void paint(QPainter* painter) override;

signals:
    void tintChanged();

private:
    QColor tint_ = Qt::black;
};

}  // namespace veska
