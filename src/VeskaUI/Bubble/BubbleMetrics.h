#pragma once

#include <QString>

namespace veska {

// The bubble's layout constants (device-independent pixels) and the two values derived from its body font.
// GUI thread (the derived values need the font database).
struct BubbleMetrics {
    static constexpr double bodySize = 14;
    static constexpr double lineHeight = 20;
    static constexpr double metaSize = 11;
    static constexpr int liveLines = 3;
    static constexpr int finalLines = 8;
    static constexpr double paddingTop = 8;
    static constexpr double paddingLeading = 12;
    static constexpr double paddingBottom = 9;
    static constexpr double paddingTrailing = 12;
    static constexpr double closeSpace = 20;
    // Transparent room around the bubble for its shadow; the panel layout counts it too.
    static constexpr double shadowMargin = 26;

    // The body font's spacing below each line that keeps the 20-pixel pitch (0 when the font is taller).
    static double bodySpacing();
    // Lines the text takes in the body font at that width, by the layout the view draws with; 0 for empty text
    // or a width that is not positive.
    static int lineCount(const QString& text, double width);
    // The body width of a bubble `width` wide.
    static double bodyWidth(double width) { return width - paddingLeading - paddingTrailing; }
};

}  // namespace veska
