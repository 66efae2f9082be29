/*
 * Loads the artwork as images and composes the tray icons from it. image() finds and renders an
 * icon; the tray methods pass its result through outdated() where needed and then edged(), and
 * hand on an empty result when there is no artwork. The two drawing steps work on plain images and
 * return new ones, leaving their input unchanged.
 */
#include "VeskaUI/Theme/VeskaArt.h"

#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QString>

#include "VeskaUI/Theme/InterfaceTokens.h"
#include "VeskaUiModel/Contrast/UiTokens.h"

namespace veska {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString artText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

namespace veska_art_detail {

// The paper colour, nearly opaque: light enough to outline the dark glyph on the darkest panels.
QColor trayEdge() {
    QColor edge = toQColor(UiTokens::paper);
    edge.setAlphaF(0.9F);
    return edge;
}

}  // namespace veska_art_detail

std::optional<QImage> VeskaArt::image(std::string_view resource, std::string_view fallbackIcon, QSize size) {
    const QString path = QStringLiteral(":/veska/art/") + artText(resource) + QStringLiteral(".svg");
    QIcon icon;
    // QIcon loads its file on demand, so the file's existence is checked first; otherwise the
    // theme fallback might not be reached.
    if (QFile::exists(path)) {
        icon = QIcon(path);
    } else if (QIcon::hasThemeIcon(artText(fallbackIcon))) {
        icon = QIcon::fromTheme(artText(fallbackIcon));
    }
    if (icon.isNull()) {
        return std::nullopt;
    }
    QImage image = icon.pixmap(size).toImage();
    // An icon can exist and still render to nothing, hence this second check.
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

std::optional<QImage> VeskaArt::micGlyph() { return image("MicGlyph", "audio-input-microphone"); }

std::optional<QImage> VeskaArt::menuBar() {
    const std::optional<QImage> glyph = image("MenuBarTemplate", "audio-input-microphone");
    if (!glyph) {
        return std::nullopt;
    }
    return edged(*glyph, veska_art_detail::trayEdge());
}

std::optional<QImage> VeskaArt::menuBarOutdated(const QColor& labelColor) {
    const std::optional<QImage> base = image("MenuBarTemplate", "audio-input-microphone");
    if (!base) {
        return std::nullopt;
    }
    // The order matters: recolouring after edging would paint the rim in the label colour too.
    // Edging last also puts the rim around the dot.
    return edged(outdated(*base, labelColor), veska_art_detail::trayEdge());
}

QImage VeskaArt::edged(const QImage& image, const QColor& edge) {
    if (image.isNull()) {
        return image;
    }
    QImage rim = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        // Source-in keeps the shape's alpha and replaces its colour, giving a flat silhouette in
        // the edge colour. The inner scope ends this painter before rim is drawn from below.
        QPainter tint(&rim);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(rim.rect(), edge);
    }
    QImage result(image.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    // The silhouette is drawn at the eight neighbouring offsets. A lone pixel at (5, 5) thus gains
    // a rim from (4, 4) to (6, 6), and the original then covers the middle. Where the shape
    // touches the image border the rim is cut off, as the size does not grow.
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx != 0 || dy != 0) {
                painter.drawImage(QPoint(dx, dy), rim);
            }
        }
    }
    painter.drawImage(QPoint(0, 0), image);
    // Painting is finished explicitly, because the painter's destructor would run only after the
    // return value is formed.
    painter.end();
    return result;
}

QImage VeskaArt::outdated(const QImage& base, const QColor& labelColor) {
    const QSize size = base.width() > 0 && base.height() > 0 ? base.size() : defaultSize;
    QImage result(size, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.drawImage(QRect(QPoint(0, 0), size), base);
    // The icon's shape takes the label colour, so the dot stands out whatever the base's own colours.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(result.rect(), labelColor);
    // Back to source-over, or the dot would appear only where the glyph already has pixels.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(UiTokens::vermilion));
    // At a width of 18 the dot spans 12 to 17 across and 1 to 6 down; the pixel left free at the
    // top and right is room for the rim edged() adds.
    painter.drawEllipse(QRectF(size.width() - 6, 1, 5, 5));
    painter.end();
    return result;
}

}  // namespace veska
