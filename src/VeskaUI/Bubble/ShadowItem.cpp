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
            for (int i = -box; i <= box; ++i) {
                sum += at(std::clamp(i, 0, inner - 1));
            }
            for (int i = 0; i < inner; ++i) {
                const int x = horizontal ? i : o;
                const int y = horizontal ? o : i;
                scratch[static_cast<std::size_t>(y * width + x)] = sum / (2 * box + 1);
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

}  // namespace

ShadowItem::ShadowItem(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void ShadowItem::invalidate() {
    cached_ = QImage();
    emit shapeChanged();
    update();
}

void ShadowItem::setMargin(qreal value) {
    if (value != margin_) {
        margin_ = value;
        invalidate();
    }
}
void ShadowItem::setRadius(qreal value) {
    if (value != radius_) {
        radius_ = value;
        invalidate();
    }
}
void ShadowItem::setBlur(qreal value) {
    if (value != blur_) {
        blur_ = value;
        invalidate();
    }
}
void ShadowItem::setOffsetY(qreal value) {
    if (value != offsetY_) {
        offsetY_ = value;
        invalidate();
    }
}
void ShadowItem::setColor(const QColor& value) {
    if (value != color_) {
        color_ = value;
        invalidate();
    }
}

void ShadowItem::setBackdrop(const QImage& value) {
    backdrop_ = value;
    emit backdropChanged();
    update();
}

void ShadowItem::paint(QPainter* painter) {
    const QSize size(static_cast<int>(std::ceil(width())), static_cast<int>(std::ceil(height())));
    if (size.isEmpty()) {
        return;
    }
    if (!backdrop_.isNull()) {
        painter->drawImage(QRectF(0, 0, width(), height()), backdrop_);
    }
    if (cached_.size() != size) {
        QImage mask(size, QImage::Format_ARGB32);
        mask.fill(Qt::transparent);
        {
            QPainter shape(&mask);
            shape.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(QRectF(margin_, margin_ + offsetY_, width() - 2 * margin_, height() - 2 * margin_),
                                radius_, radius_);
            shape.fillPath(path, Qt::black);
        }
        blurAlpha(mask, static_cast<int>(std::lround(blur_)));
        // Tint: keep the blurred alpha, take the colour's channels and opacity.
        QImage tinted(size, QImage::Format_ARGB32_Premultiplied);
        tinted.fill(Qt::transparent);
        QPainter tint(&tinted);
        tint.drawImage(0, 0, mask);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(tinted.rect(), color_);
        tint.end();
        cached_ = tinted;
    }
    painter->drawImage(0, 0, cached_);
}

}  // namespace veska
