#pragma once

#include <array>
#include <string_view>

#include "VeskaUiModel/Contrast/UiColor.h"

namespace veska {

// The text-on-surface pairs of the bubble and the microphone timer: the material for a legibility check. The
// application computes no contrast at run time.
struct UiTextPairs {
    // Written as literals, not as tokens, so a change of the tokens shows up as a failing equality test.
    static constexpr UiColor bubbleSurface = UiColor::hex(0xEFEAE0);
    static constexpr UiColor copiedLabel = UiColor::hex(0xB33A1C);

    struct Pair {
        std::string_view name;
        UiColor text;
        UiColor surface;
    };

    static const std::array<Pair, 9>& all();
};

}  // namespace veska
