#pragma once

#include <cstdint>

namespace veska {

// One opaque sRGB colour. The views turn it into a platform colour; the model only names and compares colours
// and computes their legibility (WCAG 2.0 relative luminance and contrast ratio).
struct UiColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    // From 0xRRGGBB; bits above 23 are ignored.
    static constexpr UiColor hex(std::uint32_t value) {
        return UiColor{static_cast<std::uint8_t>((value >> 16) & 0xFF), static_cast<std::uint8_t>((value >> 8) & 0xFF),
                       static_cast<std::uint8_t>(value & 0xFF)};
    }

    // Relative luminance, 0 for black to 1 for white. Uses WCAG 2.0's linearisation threshold 0.03928 (not
    // sRGB's 0.04045), so published contrast figures are reproduced exactly.
    double luminance() const;

    // Contrast ratio from 1 to 21, symmetric in its arguments.
    static double contrast(UiColor first, UiColor second);

    friend constexpr bool operator==(UiColor, UiColor) = default;
};

}  // namespace veska
