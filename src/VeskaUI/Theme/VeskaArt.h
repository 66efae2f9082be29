#pragma once

#include <QColor>
#include <QImage>
#include <QSize>

#include <optional>
#include <string_view>

namespace veska {

// The application's artwork: the microphone glyph and the tray icon, each from the application's resources
// (":/veska/art/<name>.svg") with the desktop icon theme's icon as fallback, and the tray icon's "outdated"
// form drawn from it. GUI thread; needs the application object. Missing artwork is none, never an error.
struct VeskaArt {
    static constexpr QSize defaultSize{18, 18};

    // The resource, else the theme icon of that name, rendered at `size`; none when neither exists.
    static std::optional<QImage> image(std::string_view resource, std::string_view fallbackIcon,
                                       QSize size = defaultSize);
    static std::optional<QImage> micGlyph();
    // The tray icon: the dark glyph with a light edge (edged()), so it reads on light and dark panels alike.
    static std::optional<QImage> menuBar();
    // The tray icon in the label colour with a vermilion dot in its top-right corner, edged like menuBar(); none
    // without a base.
    static std::optional<QImage> menuBarOutdated(const QColor& labelColor);

    // The drawing behind menuBarOutdated: the base's shape filled with the label colour, at the base's size (18
    // x 18 when it has none), and a 5-pixel vermilion dot 1 pixel in from the top-right corner.
    static QImage outdated(const QImage& base, const QColor& labelColor);
    // The image over a one-pixel rim of `edge` around its shape, at the same size. A tray icon cannot know the
    // panel's colour: the dark shape carries it on a light panel, the light rim on a dark one.
    static QImage edged(const QImage& image, const QColor& edge);
};

}  // namespace veska
