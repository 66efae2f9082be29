/*
 * Paints the microphone artwork in a single colour. Each paint() requests the image at the item's
 * size in device pixels, recolours a copy and draws it centred.
 */
#include "VeskaUI/MicPanel/MicGlyphItem.h"

#include <QImage>
#include <QPainter>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

#include "VeskaUI/Theme/VeskaArt.h"

namespace veska {

MicGlyphItem::MicGlyphItem(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void MicGlyphItem::setTint(const QColor& tint) {
    if (tint != tint_) {
        tint_ = tint;
        emit tintChanged();
        update();
    }
}

bool MicGlyphItem::hasArtwork() const { return VeskaArt::micGlyph().has_value(); }

void MicGlyphItem::paint(QPainter* painter) {
    const double ratio = window() != nullptr ? window()->effectiveDevicePixelRatio() : 1.0;
    // Device pixels, rounded up, keep the glyph sharp on scaled screens: a 24 by 30 item at ratio
    // 1.5 asks for 36.
    const int side = static_cast<int>(std::ceil(std::min(width(), height()) * ratio));
    if (side <= 0) {
        return;
    }
    const std::optional<QImage> art = VeskaArt::image("MicGlyph", "audio-input-microphone", QSize(side, side));
    if (!art || art->isNull()) {
        return;
    }
    QImage tinted = art->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter tint(&tinted);
        // SourceIn keeps the artwork's alpha and replaces its colours with the tint.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(tinted.rect(), tint_);
    }
    // Proportional fit, centred.
    QSizeF size = QSizeF(tinted.size()) / ratio;
    // The size was divided by the ratio because the painter works in the item's logical units.
    size.scale(width(), height(), Qt::KeepAspectRatio);
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, tinted);
}

}  // namespace veska
