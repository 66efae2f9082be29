/*
 * Computes relative luminance by undoing the sRGB curve of each channel and weighting the results,
 * then compares two colours by it.
 */
#include "VeskaUiModel/Contrast/UiColor.h"

#include <algorithm>
#include <cmath>

namespace veska {
namespace {

double linearChannel(std::uint8_t value) {
    const double c = static_cast<double>(value) / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

double UiColor::luminance() const {
    return 0.2126 * linearChannel(red) + 0.7152 * linearChannel(green) + 0.0722 * linearChannel(blue);
}

double UiColor::contrast(UiColor first, UiColor second) {
    const double a = first.luminance();
    const double b = second.luminance();
    // Adding 0.05 keeps the divisor above zero for black: white on black gives 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

}  // namespace veska
