/*
 * Checks the placement arithmetic with plain numbers and no window: how wide the bubble is, which
 * screen's visible frame it belongs to, and where its panel goes beside the anchor. Coordinates
 * are y-up, so a rectangle's top is its y plus its height.
 */
#include "VeskaUI/Bubble/BubblePlacement.h"

#include <gtest/gtest.h>

#include <vector>

namespace veska {
namespace {

// Empty border on each side of the fitting size: a fitting width of 432 holds a visible bubble of
// 380.
constexpr double kPlacementMargin = 26;

TEST(BubblePlacementTest, WidthIsAThirdOfTheFrameRoundedDownAndCapped) {
    struct Row {
        double frameWidth;
        double width;
    };
    // The widths fit 0.32 of the frame, rounded down: 1187 gives 379.84 and so 379, while 1440
    // gives 460.8 and is capped at 380.
    for (const Row& row : {Row{1000, 320}, Row{1440, 380}, Row{1187, 379}, Row{640, 204}, Row{0, 0}}) {
        EXPECT_EQ(BubblePlacement::width(UiRect{0, 0, row.frameWidth, 800}), row.width) << row.frameWidth;
    }
}

TEST(BubblePlacementTest, FrameOfTheFirstScreenUnderTheAnchorElseTheMainScreen) {
    // Two screens side by side (y-up), each with a menu bar's worth missing at the top.
    const std::vector<ScreenArea> screens{
        {UiRect{0, 0, 1440, 900}, UiRect{0, 0, 1440, 875}},
        {UiRect{1440, 0, 1920, 1080}, UiRect{1440, 0, 1920, 1055}},
    };
    struct Row {
        const char* name;
        UiRect anchor;
        std::optional<std::size_t> main;
        UiRect expected;
    };
    // The main screen counts only when the anchor overlaps no screen. The anchor across both names
    // screen 1 as main and still gets screen 0; the touching one ends at x 1440 and starts at y
    // 900, so it shares only edges with both.
    const std::vector<Row> rows{
        {"on the first", UiRect{1300, 400, 56, 56}, 0, screens[0].visibleFrame},
        {"on the second", UiRect{3000, 400, 56, 56}, 0, screens[1].visibleFrame},
        {"across both: the first in order", UiRect{1420, 400, 56, 56}, 1, screens[0].visibleFrame},
        {"touching an edge only is not on it", UiRect{1440 - 56, 900, 56, 56}, 1, screens[1].visibleFrame},
        {"on none: the main screen", UiRect{9000, 9000, 56, 56}, 1, screens[1].visibleFrame},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(BubblePlacement::visibleFrame(row.anchor, screens, row.main), row.expected) << row.name;
    }
    // With no screens and no main screen, the anchor's own rectangle serves as the frame.
    const UiRect lonely{5, 5, 56, 56};
    EXPECT_EQ(BubblePlacement::visibleFrame(lonely, {}, std::nullopt), lonely);
}

TEST(BubblePlacementTest, BesideTheAnchorAndInsideTheFrameOnThreeSides) {
    const UiRect frame{0, 0, 1440, 875};
    struct Row {
        const char* name;
        UiRect anchor;
        double fittingWidth;
        double fittingHeight;
        UiPoint origin;
    };
    // The limits apply to the visible bubble, so the panel may reach 26 past the frame. For the
    // low anchor, 66 - 150 + 26 = -58 is raised to -26, which puts the visible bottom at 0. When
    // the height cannot fit, the top edge wins and the bottom runs out of the frame.
    const std::vector<Row> rows{
        // Right edge of the visible bubble 12 left of the anchor, tops level.
        {"plain", UiRect{1372, 400, 56, 56}, 432, 150, UiPoint{1372 - 12 - 432 + 26, 456 - 150 + 26}},
        {"near the left edge: the bubble's left edge on the frame's", UiRect{100, 400, 56, 56}, 432, 150,
         UiPoint{-26, 332}},
        {"anchor above the frame's top: bubble top on the frame's top", UiRect{1372, 860, 56, 56}, 432, 150,
         UiPoint{954, 875 - 150 + 26}},
        {"anchor low: bubble raised to the frame's bottom", UiRect{1372, 10, 56, 56}, 432, 150, UiPoint{954, -26}},
        {"taller than the frame: top-aligned", UiRect{1372, 10, 56, 56}, 432, 1000, UiPoint{954, 875 - 1000 + 26}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(BubblePlacement::origin(row.anchor, frame, row.fittingWidth, row.fittingHeight, kPlacementMargin),
                  row.origin)
            << row.name;
    }
}

}  // namespace
}  // namespace veska
