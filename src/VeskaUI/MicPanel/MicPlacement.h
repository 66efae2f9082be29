#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "VeskaUI/Bubble/BubblePlacement.h"
#include "VeskaUiModel/EdgePlacement/ScreenFlip.h"
#include "VeskaUiModel/EdgePlacement/UiRect.h"

namespace veska {

// One screen as the microphone sees it: its frames in y-up points and its stored id (none when the screen
// cannot be told apart from others).
struct MicScreen {
    ScreenArea area;
    std::optional<std::uint32_t> displayId;
};

// The desktop's screens in the toolkit's order with the main one and the y-up flip. A plain value.
struct MicScreens {
    std::vector<MicScreen> screens;
    std::optional<std::size_t> mainScreen;
    ScreenFlip flip;

    // The application's screens now, with their display ids. GUI thread.
    static MicScreens current();
};

// The microphone panel's geometry in y-up points: the panel is the disc plus a margin on the left, right and
// top and the timer band below. Pure.
struct MicPlacement {
    static constexpr double side = 12;
    static constexpr double timerBand = 26;
    static constexpr double panelWidth = 80;
    static constexpr double panelHeight = 94;

    // The disc's rectangle for a panel whose lower-left corner is `panelOrigin`.
    static UiRect discFrame(UiPoint panelOrigin);
    // The panel's lower-left corner for a disc whose lower-left corner is `discOrigin`.
    static UiPoint panelOrigin(UiPoint discOrigin);

    // After a drag: the first screen whose frame contains the disc's centre; else the screen holding most of the
    // panel; else the main screen; else the first; none without screens.
    static std::optional<std::size_t> snapScreen(const UiRect& disc, const UiRect& panel,
                                                 std::span<const MicScreen> screens,
                                                 std::optional<std::size_t> mainScreen);
    // The first screen with the stored id; without an id or such a screen, the main screen, else the first.
    static std::optional<std::size_t> savedScreen(std::optional<std::uint32_t> displayId,
                                                  std::span<const MicScreen> screens,
                                                  std::optional<std::size_t> mainScreen);

    // A display id that stays the same across runs and reconnections: X11 numbers its outputs anew, so the id
    // is a hash (32-bit FNV-1a) of the screen's name and serial number. None when both are empty.
    static std::optional<std::uint32_t> displayId(std::string_view name, std::string_view serialNumber);
};

}  // namespace veska
