/*
 * Paints a tinted, blurred rounded rectangle while keeping resizes cheap. paint() asks
 * stretchable() for a reduced size, has drawn() render and blur a picture of that size, and lets
 * stretched() extend it to the item's size by repeating one column and one row. Two pictures are
 * cached, each with the size it was made for, so a repaint at an unchanged size reuses the final
 * one and a whole-pixel resize can reuse the small one. Setters that change the shape go through
 * invalidate(), which drops both.
 */
#include "VeskaUI/Bubble/ShadowItem.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace veska {

namespace {

// Three box blurs of the alpha channel approximate a Gaussian of the given radius.
void blurAlpha(QImage& image, int radius) {
    // Radius 0 leaves the mask as drawn, and blurReach() returns 0 for the same case.
    if (radius <= 0) {
        return;
    }
    const int width = image.width();
    const int height = image.height();
    std::vector<int> alpha(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            alpha[static_cast<std::size_t>(y * width + x)] = qAlpha(line[x]);
        }
    }
    std::vector<int> scratch(alpha.size());
    // Half the radius to each side, at least one pixel: radius 8 gives 4, so the window covers 9
    // pixels and three rounds spread the alpha by 12. blurReach() repeats this formula, so the two
    // must change together.
    const int box = std::max(1, radius / 2);
    auto pass = [&](bool horizontal) {
        const int outer = horizontal ? height : width;
        const int inner = horizontal ? width : height;
        for (int o = 0; o < outer; ++o) {
            auto at = [&](int i) -> int& {
                const int x = horizontal ? i : o;
                const int y = horizontal ? o : i;
                return alpha[static_cast<std::size_t>(y * width + x)];
            };
            int sum = 0;
            // The first window is centred on pixel 0, and positions outside the line read its
            // nearest end pixel. The clamp needs a line of at least one pixel, which drawn()
            // ensures by returning early for an empty size.
            for (int i = -box; i <= box; ++i) {
                sum += at(std::clamp(i, 0, inner - 1));
            }
            for (int i = 0; i < inner; ++i) {
                const int x = horizontal ? i : o;
                const int y = horizontal ? o : i;
                scratch[static_cast<std::size_t>(y * width + x)] = sum / (2 * box + 1);
                // Slides the window one pixel on by adding the one that enters and subtracting the
                // one that leaves, so the cost per pixel does not grow with the radius. Results go
                // to scratch because these reads still need the values from before the pass.
                sum += at(std::min(i + box + 1, inner - 1)) - at(std::max(i - box, 0));
            }
        }
        alpha.swap(scratch);
    };
    for (int round = 0; round < 3; ++round) {
        pass(true);
        pass(false);
    }
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            line[x] = qRgba(0, 0, 0, alpha[static_cast<std::size_t>(y * width + x)]);
        }
    }
}

// Pixels of blur reach: blurAlpha's three box passes each way.
int blurReach(qreal blur) {
    const int radius = static_cast<int>(std::lround(blur));
    return radius <= 0 ? 0 : 3 * std::max(1, radius / 2);
}

// How much of `length` stretched() may replace by repeats of one middle line: what exceeds the corners, the
// blur's reach on both sides and a little room for the edge's antialiasing. Whole pixels, so the smaller
// picture keeps the same fractions of a pixel.
qreal spareLength(const ShadowShape& shape, qreal length) {
    constexpr qreal kAntialiasRoom = 2;
    const qreal needed = 2 * (shape.radius + blurReach(shape.blur) + kAntialiasRoom) + 2;
    // With margin 20, radius 10 and blur 8, needed is 2 * (10 + 12 + 2) + 2 = 50, so a length of
    // 200 can spare 200 - 40 - 50 = 110. A length of 200.5 also spares 110 and keeps its half
    // pixel.
    return std::max<qreal>(0, std::floor(length - 2 * shape.margin - needed));
}

int pixelCeil(qreal value) { return static_cast<int>(std::ceil(value)); }

}  // namespace

QImage ShadowPicture::drawn(const ShadowShape& shape, QSizeF size) {
    const QSize pixels(pixelCeil(size.width()), pixelCeil(size.height()));
    if (pixels.isEmpty()) {
        return {};
    }
    QImage mask(pixels, QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    {
        // The inner scope ends this painter before blurAlpha() reads and rewrites the mask's
        // pixels.
        QPainter outline(&mask);
        outline.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(shape.margin, shape.margin + shape.offsetY, size.width() - 2 * shape.margin,
                                   size.height() - 2 * shape.margin),
                            shape.radius, shape.radius);
        outline.fillPath(path, Qt::black);
    }
    blurAlpha(mask, static_cast<int>(std::lround(shape.blur)));
    // Tint: keep the blurred alpha, take the colour's channels and opacity.
    QImage tinted(pixels, QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    QPainter tint(&tinted);
    tint.drawImage(0, 0, mask);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(tinted.rect(), shape.color);
    tint.end();
    return tinted;
}

QSizeF ShadowPicture::stretchable(const ShadowShape& shape, QSizeF size) {
    // The width needs no check like the one below, because the shadow is never offset sideways.
    QSizeF smaller(size.width() - spareLength(shape, size.width()), size.height());
    // A rectangle pushed past the top or bottom is cut by the picture's edge, where the blur clamps: keep its
    // rows as drawn.
    if (shape.margin + shape.offsetY >= 0 && shape.margin - shape.offsetY >= 0) {
        smaller.setHeight(size.height() - spareLength(shape, size.height()));
    }
    return smaller;
}

QImage ShadowPicture::stretched(const QImage& base, const ShadowShape& shape, QSizeF size) {
    const QSize pixels(pixelCeil(size.width()), pixelCeil(size.height()));
    const QSizeF baseSize = stretchable(shape, size);
    const int extraX = pixels.width() - base.width();
    const int extraY = pixels.height() - base.height();
    // Nothing to repeat, as for an item too small to have spare length: the base already is the
    // picture.
    if (extraX == 0 && extraY == 0) {
        return base;
    }
    // The middle of the rectangle, inside the run of identical lines.
    const int splitX = static_cast<int>(std::floor(baseSize.width() / 2));
    // The rectangle's middle row moves with offsetY, so the split follows it; the clamp keeps it a
    // valid row of the base.
    const int splitY =
        std::clamp(static_cast<int>(std::floor(baseSize.height() / 2 + shape.offsetY)), 0, base.height() - 1);
    // Maps a target position to its base position. With base width 90, target width 200 and split
    // 45, extra is 110: positions 0 to 44 map to themselves, 45 to 155 all read 45, and 156 to 199
    // read 46 to 89. With extra 0 each position maps to itself.
    auto source = [](int at, int split, int extra) { return at < split ? at : std::max(split, at - extra); };
    std::vector<int> columns(static_cast<std::size_t>(pixels.width()));
    for (int x = 0; x < pixels.width(); ++x) {
        columns[static_cast<std::size_t>(x)] = source(x, splitX, extraX);
    }
    QImage picture(pixels, base.format());
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(base.constScanLine(source(y, splitY, extraY)));
        auto* to = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            to[x] = from[columns[static_cast<std::size_t>(x)]];
        }
    }
    return picture;
}

ShadowItem::ShadowItem(QQuickItem* parent) : QQuickPaintedItem(parent) {}

// Both pictures depend on the shape, so both go; keeping base_ would let paint() stretch a shadow
// of the old shape, since its size alone may still match.
void ShadowItem::invalidate() {
    base_ = QImage();
    cached_ = QImage();
    emit shapeChanged();
    update();
}

void ShadowItem::setMargin(qreal value) {
    if (value != shape_.margin) {
        shape_.margin = value;
        invalidate();
    }
}
void ShadowItem::setRadius(qreal value) {
    if (value != shape_.radius) {
        shape_.radius = value;
        invalidate();
    }
}
void ShadowItem::setBlur(qreal value) {
    if (value != shape_.blur) {
        shape_.blur = value;
        invalidate();
    }
}
void ShadowItem::setOffsetY(qreal value) {
    if (value != shape_.offsetY) {
        shape_.offsetY = value;
        invalidate();
    }
}
void ShadowItem::setColor(const QColor& value) {
    if (value != shape_.color) {
        shape_.color = value;
        invalidate();
    }
}

// The cached pictures stay valid because the backdrop is painted beneath them and is not part of
// them.
void ShadowItem::setBackdrop(const QImage& value) {
    backdrop_ = value;
    emit backdropChanged();
    update();
}

void ShadowItem::paint(QPainter* painter) {
    const QSizeF size(width(), height());
    if (pixelCeil(size.width()) <= 0 || pixelCeil(size.height()) <= 0) {
        return;
    }
    if (!backdrop_.isNull()) {
        painter->drawImage(QRectF(0, 0, width(), height()), backdrop_);
    }
    if (cached_.isNull() || cachedSize_ != size) {
        const QSizeF baseSize = ShadowPicture::stretchable(shape_, size);
        // Growing from 200 to 300 in the example of spareLength() leaves the reduced length at 90,
        // so the blur is not run again; a changed fraction of a pixel gives another base size and
        // a new drawing.
        if (base_.isNull() || baseSize_ != baseSize) {
            base_ = ShadowPicture::drawn(shape_, baseSize);
            baseSize_ = baseSize;
        }
        cached_ = ShadowPicture::stretched(base_, shape_, size);
        cachedSize_ = size;
    }
    // Unscaled, one picture: the raster engine's direct blend, done on this thread.
    painter->drawImage(0, 0, cached_);
}

}  // namespace veska
