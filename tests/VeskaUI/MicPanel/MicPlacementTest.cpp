#include "VeskaUI/MicPanel/MicPlacement.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace veska {
namespace mic_placement_test {

MicScreen screen(UiRect frame, std::optional<std::uint32_t> id) { return MicScreen{ScreenArea{frame, frame}, id}; }

TEST(MicPlacementTest, ThePanelFramesTheDiscWithTheMarginAboveAndTheTimerBandBelow) {
    EXPECT_EQ(MicPlacement::discFrame({1000, 500}), (UiRect{1012, 526, 56, 56}));
    EXPECT_EQ(MicPlacement::panelOrigin({1012, 526}), (UiPoint{1000, 500}));
}

TEST(MicPlacementTest, SnapPicksTheScreenUnderTheDiscCentreThenTheMostOfThePanelThenTheMain) {
    // Left 0..1000, right 1000..2000; the main one is the right.
    const std::vector<MicScreen> screens = {screen({0, 0, 1000, 800}, 7), screen({1000, 0, 1000, 800}, 9)};
    const auto pick = [&](UiPoint panelOrigin, std::optional<std::size_t> main = 1) {
        return MicPlacement::snapScreen(MicPlacement::discFrame(panelOrigin),
                                        UiRect{panelOrigin.x, panelOrigin.y, 80, 94}, screens, main);
    };
    EXPECT_EQ(pick({500, 300}), 0u);
    // Centre at x 1000 exactly: the right screen (frames include their left edge).
    EXPECT_EQ(pick({1000 - 40, 300}), 1u);
    // Centre just above both screens, most of the panel over the left one.
    EXPECT_EQ(pick({300, 800 - 60}), 0u);
    // Far away from every screen: the main one; without a main, the first; without screens, none.
    EXPECT_EQ(pick({5000, 5000}), 1u);
    EXPECT_EQ(pick({5000, 5000}, std::nullopt), 0u);
    EXPECT_EQ(MicPlacement::snapScreen(UiRect{}, UiRect{}, {}, std::nullopt), std::nullopt);
}

TEST(MicPlacementTest, TheSavedScreenIsTheOneWithTheStoredIdElseTheMainElseTheFirst) {
    const std::vector<MicScreen> screens = {screen({0, 0, 1000, 800}, 7), screen({1000, 0, 1000, 800}, 9),
                                            screen({2000, 0, 1000, 800}, std::nullopt)};
    EXPECT_EQ(MicPlacement::savedScreen(9, screens, 0), 1u);
    EXPECT_EQ(MicPlacement::savedScreen(std::nullopt, screens, 1), 1u);
    EXPECT_EQ(MicPlacement::savedScreen(42, screens, 1), 1u);
    EXPECT_EQ(MicPlacement::savedScreen(42, screens, std::nullopt), 0u);
    EXPECT_EQ(MicPlacement::savedScreen(42, {}, std::nullopt), std::nullopt);
}

TEST(MicPlacementTest, DisplayIdsAreStableAndTellScreensApart) {
    // Fixed values: a stored id must find its screen again in every later run.
    EXPECT_EQ(MicPlacement::displayId("HDMI-1", "SN123"), MicPlacement::displayId("HDMI-1", "SN123"));
    EXPECT_EQ(MicPlacement::displayId("", ""), std::nullopt);
    const std::vector<std::pair<const char*, const char*>> screens = {
        {"HDMI-1", ""}, {"HDMI-2", ""}, {"DP-1", "A"}, {"DP-1", "B"}, {"ab", "c"}, {"a", "bc"}, {"", "only"}};
    std::set<std::uint32_t> ids;
    for (const auto& [name, serial] : screens) {
        const auto id = MicPlacement::displayId(name, serial);
        ASSERT_TRUE(id.has_value()) << name;
        ids.insert(*id);
    }
    EXPECT_EQ(ids.size(), screens.size());
    // FNV-1a of "HDMI-1", the separator and no serial, computed independently.
    std::uint32_t expected = 2166136261u;
    for (const unsigned char c : std::string("HDMI-1\xFF")) {
        expected = (expected ^ c) * 16777619u;
    }
    EXPECT_EQ(MicPlacement::displayId("HDMI-1", ""), expected);
}

}  // namespace mic_placement_test
}  // namespace veska
