#include "VeskaUiModel/EdgePlacement/EdgePlacement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "VeskaUiModel/EdgePlacement/ScreenFlip.h"

namespace veska {
namespace edge_placement_test {

constexpr double kSize = EdgePlacement::micSize;
constexpr double kInset = EdgePlacement::inset;

// Two screens in y-up coordinates: the primary one, 1440 × 900 with a 25-point menu bar at its top and a Dock of
// 70 points at its bottom; and a second, taller one to its left whose bottom sits 200 points lower.
const UiRect kPrimaryVisible{0, 70, 1440, 900 - 25 - 70};
const UiRect kLeftVisible{-1080, -200, 1080, 1920};

TEST(EdgePlacementTest, DropsSettleOnTheRightEdgeOfEitherScreen) {
    struct Row {
        const char* name;
        UiRect frame;
        UiPoint drop;
        UiPoint origin;
        double relative;
    };
    const double primaryLower = 70 + kInset;                // 82
    const double primaryUpper = 70 + 805 - kSize - kInset;  // 807
    const double leftLower = -200 + kInset;                 // -188
    const double leftUpper = -200 + 1920 - kSize - kInset;  // 1652
    const Row rows[] = {
        {"primary: in range, x ignored",
         kPrimaryVisible,
         {10, 400},
         {1440 - 56 - 12, 400},
         (400 - primaryLower) / (primaryUpper - primaryLower)},
        {"primary: below the bottom limit", kPrimaryVisible, {700, -50}, {1372, primaryLower}, 0},
        {"primary: above the top limit", kPrimaryVisible, {700, 5000}, {1372, primaryUpper}, 1},
        {"primary: at the top limit", kPrimaryVisible, {700, primaryUpper}, {1372, primaryUpper}, 1},
        {"left screen: negative coordinates",
         kLeftVisible,
         {-500, 0},
         {-56 - 12, 0},
         (0 - leftLower) / (leftUpper - leftLower)},
        {"left screen: below its bottom", kLeftVisible, {-500, -1000}, {-68, leftLower}, 0},
        {"left screen: above its top", kLeftVisible, {-500, 1800}, {-68, leftUpper}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const UiPoint origin = EdgePlacement::origin(row.drop, row.frame, kSize, kInset);
        EXPECT_EQ(origin, row.origin);
        const double relative = EdgePlacement::relativeY(origin.y, row.frame, kSize, kInset);
        EXPECT_DOUBLE_EQ(relative, row.relative);
        // Re-pinning from the stored fraction gives the same place back.
        const UiPoint pinned = EdgePlacement::origin(relative, row.frame, kSize, kInset);
        EXPECT_DOUBLE_EQ(pinned.x, origin.x);
        EXPECT_NEAR(pinned.y, origin.y, 1e-9);
    }
}

TEST(EdgePlacementTest, StoredFractionMovesWithTheScreen) {
    // The fraction stored on the tall screen places the disc at the same share of the short one's travel.
    const UiPoint onLeft = EdgePlacement::origin(UiPoint{0, 1652}, kLeftVisible, kSize, kInset);
    const double relative = EdgePlacement::relativeY(onLeft.y, kLeftVisible, kSize, kInset);
    EXPECT_DOUBLE_EQ(relative, 1.0);
    EXPECT_EQ(EdgePlacement::origin(relative, kPrimaryVisible, kSize, kInset), (UiPoint{1372, 807}));
    // Out-of-range or damaged stored fractions are clamped.
    EXPECT_EQ(EdgePlacement::origin(-0.3, kPrimaryVisible, kSize, kInset), (UiPoint{1372, 82}));
    EXPECT_EQ(EdgePlacement::origin(1.7, kPrimaryVisible, kSize, kInset), (UiPoint{1372, 807}));
    EXPECT_EQ(EdgePlacement::origin(std::numeric_limits<double>::quiet_NaN(), kPrimaryVisible, kSize, kInset),
              (UiPoint{1372, 82}));
    EXPECT_EQ(EdgePlacement::origin(0.5, kPrimaryVisible, kSize, kInset), (UiPoint{1372, 82 + (807 - 82) * 0.5}));
}

TEST(EdgePlacementTest, TooShortFrameCentresTheDisc) {
    // Height 80 is not more than 56 + 2 × 12.
    const UiRect short80{100, 300, 500, 80};
    const UiPoint centred{100 + 500 - 56 - 12, 300 + (80 - 56) * 0.5};
    EXPECT_EQ(EdgePlacement::origin(UiPoint{0, 1000}, short80, kSize, kInset), centred);
    EXPECT_EQ(EdgePlacement::relativeY(310, short80, kSize, kInset), 0.5);
    EXPECT_EQ(EdgePlacement::origin(0.9, short80, kSize, kInset), centred) << "a stored fraction is ignored";
    // One point taller and the disc can travel.
    const UiRect short81{100, 300, 500, 81};
    EXPECT_EQ(EdgePlacement::origin(UiPoint{0, 1000}, short81, kSize, kInset).y, 300 + 81 - 56 - 12);
}

TEST(EdgePlacementTest, ClickSlopIsStrictOnBothAxes) {
    struct Row {
        UiPoint to;
        bool click;
    };
    const UiPoint from{100, 100};
    const Row rows[] = {
        {{100, 100}, true}, {{103.9, 103.9}, true}, {{96.1, 96.1}, true}, {{104, 100}, false},
        {{100, 96}, false}, {{100, 104}, false},    {{110, 101}, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(EdgePlacement::isClick(from, row.to), row.click) << row.to.x << "," << row.to.y;
    }
}

TEST(EdgePlacementTest, ScreenFlipConvertsTheToolkitsYDownDesktop) {
    // The same two screens as the toolkit reports them: y grows downward from the primary screen's top-left.
    const ScreenFlip flip{900};
    const UiRect primaryYDown{0, 25, 1440, 805};
    const UiRect leftYDown{-1080, -820, 1080, 1920};
    EXPECT_EQ(flip.toYUp(primaryYDown), kPrimaryVisible);
    EXPECT_EQ(flip.toYUp(leftYDown), kLeftVisible);
    EXPECT_EQ(flip.toYDown(kLeftVisible), leftYDown);

    // A disc placed at the top of the primary screen, in y-up, is at the top of its visible frame in y-down:
    // its top-left corner sits the inset below the menu bar.
    const UiPoint origin = EdgePlacement::origin(1.0, kPrimaryVisible, kSize, kInset);
    const UiRect discYDown = flip.toYDown(UiRect{origin.x, origin.y, kSize, kSize});
    EXPECT_EQ(discYDown, (UiRect{1372, 25 + kInset, kSize, kSize}));
    // The lowest place on the left screen is the inset above its bottom edge in y-down (-820 + 1920).
    const UiPoint low = EdgePlacement::origin(0.0, kLeftVisible, kSize, kInset);
    EXPECT_EQ(flip.toYDown(UiRect{low.x, low.y, kSize, kSize}).maxY(), -820 + 1920 - kInset);
    // Points reflect and come back.
    EXPECT_EQ(flip.toYDown(flip.toYUp(UiPoint{3, -7})), (UiPoint{3, -7}));
}

}  // namespace edge_placement_test
}  // namespace veska
