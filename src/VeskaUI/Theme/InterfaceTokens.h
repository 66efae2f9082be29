#pragma once

#include <QColor>

#include "VeskaUiModel/Contrast/UiColor.h"

namespace veska {

// The one colour the interface adds to the model's palette: the hairline of the bubble and the microphone.
struct InterfaceTokens {
    static constexpr UiColor rule = UiColor::hex(0xD8D0BF);
};

// A palette colour as a Qt colour: sRGB, alpha 1.
inline QColor toQColor(UiColor color) { return QColor(color.red, color.green, color.blue); }

}  // namespace veska
