#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRect>
#include <QSet>
#include <QString>

#include <cstdlib>
#include <filesystem>

#include "VeskaUI/Panel/Snapshot.h"
#include "VeskaUiModel/Contrast/UiColor.h"

// What the view tests check in the pictures they leave: a picture is read back from its file, so a check sees
// what was written.
namespace veska::testkit {

// Writes the window's picture into `file` (writeSnapshot) and reads it back as 32-bit ARGB; a null image when
// nothing was written.
inline QImage snapshotImage(QQuickWindow& window, const std::filesystem::path& file) {
    if (!writeSnapshot(window, file)) {
        return {};
    }
    return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_ARGB32);
}

// The size of a picture of the whole window, in device pixels.
inline QSize devicePixelSize(const QQuickWindow& window) {
    return (QSizeF(window.size()) * window.devicePixelRatio()).toSize();
}

// Where the item lies in a picture of its window, in device pixels, cut to the picture.
inline QRect placeInPicture(const QImage& image, const QQuickItem& item) {
    const QRectF scene = item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
    const qreal ratio = item.window() != nullptr ? item.window()->devicePixelRatio() : 1.0;
    return QRectF(scene.topLeft() * ratio, scene.size() * ratio).toAlignedRect().intersected(image.rect());
}

// How many different colours the area holds: one where nothing is drawn on the background, none where the area
// lies outside the picture.
inline int coloursIn(const QImage& image, const QRect& area) {
    QSet<QRgb> seen;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            seen.insert(image.pixel(x, y));
        }
    }
    return static_cast<int>(seen.size());
}

// Whether an opaque pixel has the colour, within `tolerance` on every channel.
inline bool opaqueNear(QColor pixel, UiColor colour, int tolerance = 16) {
    return pixel.alpha() > 240 && std::abs(pixel.red() - colour.red) <= tolerance &&
           std::abs(pixel.green() - colour.green) <= tolerance && std::abs(pixel.blue() - colour.blue) <= tolerance;
}

// Pixels (alpha above 200) whose colour is within `tolerance` of the colour on every channel.
inline int pixelsNear(const QImage& image, QColor colour, int tolerance = 24) {
    int count = 0;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QColor pixel = argb.pixelColor(x, y);
            if (pixel.alpha() > 200 && std::abs(pixel.red() - colour.red()) <= tolerance &&
                std::abs(pixel.green() - colour.green()) <= tolerance &&
                std::abs(pixel.blue() - colour.blue()) <= tolerance) {
                ++count;
            }
        }
    }
    return count;
}

}  // namespace veska::testkit
