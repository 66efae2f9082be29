#include "VeskaUI/Panel/Snapshot.h"

#include <QColor>
#include <QImage>
#include <QQuickWindow>
#include <QString>

#include <algorithm>

namespace veska {

namespace {

// The software renderer grabs windows into an opaque image, so the transparency is recovered by rendering the
// content over black and over white: where a pixel lets the background through, the two differ by exactly the
// part let through. Over black the colour is already premultiplied by the pixel's alpha.
QImage grabWithAlpha(QQuickWindow& window) {
    const QColor original = window.color();
    window.setColor(Qt::black);
    const QImage overBlack = window.grabWindow().convertToFormat(QImage::Format_RGB32);
    window.setColor(Qt::white);
    const QImage overWhite = window.grabWindow().convertToFormat(QImage::Format_RGB32);
    window.setColor(original);
    if (overBlack.isNull() || overBlack.size() != overWhite.size()) {
        return {};
    }
    QImage result(overBlack.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < result.height(); ++y) {
        const auto* black = reinterpret_cast<const QRgb*>(overBlack.constScanLine(y));
        const auto* white = reinterpret_cast<const QRgb*>(overWhite.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            const int through = ((qRed(white[x]) - qRed(black[x])) + (qGreen(white[x]) - qGreen(black[x])) +
                                 (qBlue(white[x]) - qBlue(black[x]))) /
                                3;
            const int alpha = std::clamp(255 - through, 0, 255);
            out[x] = qRgba(std::min(qRed(black[x]), alpha), std::min(qGreen(black[x]), alpha),
                           std::min(qBlue(black[x]), alpha), alpha);
        }
    }
    return result;
}

}  // namespace

bool writeSnapshot(QQuickWindow& window, const std::filesystem::path& file) {
    if (window.width() <= 0 || window.height() <= 0) {
        return false;
    }
    const QImage image = grabWithAlpha(window);
    if (image.isNull()) {
        return false;
    }
    return image.save(QString::fromStdString(file.string()), "PNG");
}

}  // namespace veska
