#pragma once

#include "VeskaUiModel/Contrast/UiColor.h"

namespace veska {

// The application's whole palette; every view takes its colours from here by name. sand3 and textInverse
// belong to the palette although no view uses them yet.
struct UiTokens {
    static constexpr UiColor ground = UiColor::hex(0xF1ECE2);
    static constexpr UiColor paper = UiColor::hex(0xFBF9F4);
    static constexpr UiColor sand = UiColor::hex(0xE8E2D5);
    static constexpr UiColor sand2 = UiColor::hex(0xEFEAE0);
    static constexpr UiColor sand3 = UiColor::hex(0xE3DCCD);
    static constexpr UiColor rule2 = UiColor::hex(0xD6CDBC);
    static constexpr UiColor ink = UiColor::hex(0x3A3733);
    static constexpr UiColor vermilion = UiColor::hex(0xC3401F);
    static constexpr UiColor greyMark = UiColor::hex(0x7A7368);
    // The underline of uncertain words.
    static constexpr UiColor unsure = UiColor::hex(0xC87A1E);
    static constexpr UiColor textBody = UiColor::hex(0x3A3733);
    static constexpr UiColor textMuted = UiColor::hex(0x5F594F);
    static constexpr UiColor textTentative = UiColor::hex(0x6B645A);
    static constexpr UiColor textAccent = UiColor::hex(0xB33A1C);
    static constexpr UiColor textInverse = UiColor::hex(0xF1ECE2);
};

}  // namespace veska
