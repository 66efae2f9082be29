/*
 * Checks where MicPanelController puts the microphone panel and what it stores. A test sets the
 * fake desktop and the stored placement, builds the controller, which pins the disc at once, and
 * then calls snap() after a drag or repin() after a desktop change. Results are read from the
 * disc's frame, the saves and the reported moves: a snap stores its place, a repin stores nothing.
 * Places are written y-up while the window's position is y-down, so the flip stands between them.
 * The last two tests cover the stores over the app settings and over plain preferences.
 */
#include "VeskaUI/MicPanel/MicPanelController.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport/GuiTestSuite.h"
#include "VeskaUI/AppStore/AppStore.h"
#include "VeskaUI/MicPanel/MicView.h"
#include "VeskaUI/Panel/Snapshot.h"
#include "VeskaUI/Theme/InterfaceTokens.h"
#include "VeskaUiModel/Contrast/UiTokens.h"
#include "VeskaUiModel/Defaults/InMemoryKeyValueStore.h"

namespace veska {
namespace mic_panel_controller_test {

// Two screens side by side in y-up points: the main one 1000 x 800 with a 24-point panel at its top, and a
// second one 1200 x 700 to its right; the flip is the main screen's height.
MicScreens twoScreens() {
    MicScreens desktop;
    desktop.screens.push_back(MicScreen{ScreenArea{UiRect{0, 0, 1000, 800}, UiRect{0, 0, 1000, 776}}, 11});
    desktop.screens.push_back(MicScreen{ScreenArea{UiRect{1000, 0, 1200, 700}, UiRect{1000, 0, 1200, 700}}, 22});
    desktop.mainScreen = 0;
    desktop.flip.primaryHeight = 800;
    return desktop;
}

// The controller over an offscreen window, a fake desktop the test changes and a placement kept in memory.
class MicPanelControllerTest : public testkit::GuiTestSuite {
protected:
    // Set desktop_ and stored_ before calling this: the constructor already loads the placement
    // and pins the disc. The move callback is attached afterwards, so that first pin is not
    // counted in moves_.
    void make() {
        MicPlacementStore store{[this] {
                                    ++loads_;
                                    return stored_;
                                },
                                [this](std::optional<std::uint32_t> id, double relativeY) {
                                    // Each save goes into the log and also replaces stored_, so
                                    // the next load returns it as a real store would.
                                    saves_.push_back(MicPlacementValue{id, relativeY});
                                    stored_ = MicPlacementValue{id, relativeY};
                                }};
        controller_ = std::make_unique<MicPanelController>(std::move(store), windowSystem_, *engine(),
                                                           [this] { return desktop_; });
        controller_->onMove = [this] { ++moves_; };
    }
    void TearDown() override { controller_.reset(); }

    // The disc's lower-left corner, y-up.
    UiPoint disc() const {
        const UiRect frame = controller_->discFrame();
        return UiPoint{frame.x, frame.y};
    }
    // Moves the panel so the disc's lower-left corner is at `at` (y-up), as a drag would.
    void dragDiscTo(UiPoint at) {
        // The disc sits 12 points in from the panel's left and 26 up from its bottom. For a disc
        // at (400, 300) the panel is at (388, 274) y-up, and 800 - 274 - 94 puts its top at 432 in
        // the toolkit's y-down points. This only moves the window: settling and storing wait for
        // snap().
        const UiRect panel = desktop_.flip.toYDown(UiRect{at.x - 12, at.y - 26, 80, 94});
        controller_->panel().setPosition(static_cast<int>(panel.x), static_cast<int>(panel.y));
    }

    MicScreens desktop_ = twoScreens();
    MicPlacementValue stored_{std::nullopt, 0.5};
    int loads_ = 0;
    int moves_ = 0;
    std::vector<MicPlacementValue> saves_;
    UnavailablePanelWindowSystem windowSystem_{"offscreen", true};
    std::unique_ptr<MicPanelController> controller_;
};

TEST_F(MicPanelControllerTest, AFirstLaunchPinsTheDiscHalfwayUpTheMainScreensRightEdgeWithoutShowingIt) {
    make();
    EXPECT_FALSE(controller_->panel().isVisible());
    EXPECT_GE(loads_, 1);
    EXPECT_TRUE(saves_.empty());
    // x: 1000 - 56 - 12; y: 12 + 0.5 * (776 - 56 - 24).
    EXPECT_EQ(disc(), (UiPoint{932, 360}));
    EXPECT_EQ(controller_->panel().width(), 80);
    EXPECT_EQ(controller_->panel().height(), 94);
    // The toolkit's frame is the same place, y-down.
    EXPECT_EQ(controller_->panel().position(), QPoint(920, 800 - (360 - 26) - 94));
    const UiRect frame = controller_->discFrame();
    EXPECT_EQ(frame.width, 56);
    EXPECT_EQ(frame.height, 56);
}

TEST_F(MicPanelControllerTest, ASnapSettlesOnTheRightEdgeOfTheScreenUnderTheDiscAndStoresItsPlace) {
    make();
    struct Row {
        const char* name;
        UiPoint drop;
        UiPoint settled;
        MicPlacementValue stored;
    };
    // On the main screen the disc's bottom travels from 12 to 776 - 68 = 708, a range of 696, so
    // 300 stores 288 / 696, about 0.414. Drops beyond either end are clamped and store exactly 0
    // or 1. On the second screen the range is 700 - 80 = 620, and 200 stores 188 / 620, about
    // 0.303.
    const std::vector<Row> rows = {
        {"middle of the main screen", {400, 300}, {932, 300}, {11, (300.0 - 12) / 696}},
        {"lowest allowed", {400, 12}, {932, 12}, {11, 0}},
        {"highest allowed", {400, 776 - 68}, {932, 776 - 68}, {11, 1}},
        {"above the top", {400, 760}, {932, 776 - 68}, {11, 1}},
        {"below the bottom", {400, -20}, {932, 12}, {11, 0}},
        {"onto the second screen", {1100, 200}, {2200 - 68, 200}, {22, (200.0 - 12) / (700 - 80)}},
    };
    for (const Row& row : rows) {
        saves_.clear();
        moves_ = 0;
        dragDiscTo(row.drop);
        controller_->snap();
        EXPECT_EQ(disc(), row.settled) << row.name;
        ASSERT_EQ(saves_.size(), 1u) << row.name;
        EXPECT_EQ(saves_[0].screenId, row.stored.screenId) << row.name;
        EXPECT_DOUBLE_EQ(saves_[0].relativeY, row.stored.relativeY) << row.name;
        EXPECT_EQ(moves_, 1) << row.name;
    }
}

TEST_F(MicPanelControllerTest, AScreenTooShortCentresTheDiscStoresAHalfAndKeepsAStoredFractionOnRepin) {
    // A visible height of 80 less the 56-point disc and two 12-point margins leaves no travel, so
    // the disc's place gives no fraction. It is centred at 100 + (80 - 56) / 2 = 112 instead.
    desktop_.screens[1].area.visibleFrame = UiRect{1000, 100, 1200, 80};
    make();
    dragDiscTo({1100, 150});
    controller_->snap();
    EXPECT_EQ(disc(), (UiPoint{2200 - 68, 100 + 12}));
    ASSERT_EQ(saves_.size(), 1u);
    EXPECT_EQ(saves_[0].relativeY, 0.5);

    // A stored fraction near the top on the short screen: centred there, nothing stored, the fraction kept.
    stored_ = MicPlacementValue{22, 0.9};
    saves_.clear();
    controller_->repin();
    EXPECT_EQ(disc(), (UiPoint{2200 - 68, 112}));
    EXPECT_TRUE(saves_.empty());
    EXPECT_EQ(stored_.relativeY, 0.9);
    // The screen grows: the same fraction is used again.
    desktop_.screens[1].area.visibleFrame = UiRect{1000, 0, 1200, 700};
    // 0.9 of the 620 points of travel is 558, so the disc lands at 570; had the short screen
    // overwritten the fraction with 0.5, it would land at 322.
    controller_->repin();
    EXPECT_DOUBLE_EQ(disc().y, 12 + 0.9 * 620);
}

TEST_F(MicPanelControllerTest, ADisconnectedScreenPinsToTheMainAtTheStoredFractionUntilItComesBack) {
    stored_ = MicPlacementValue{22, 0.25};
    const MicScreen second = desktop_.screens[1];
    // Removed before make(), so the first pin finds no screen with id 22 and falls back to the
    // main one at 12 + 0.25 * 696 = 186. The stored id must survive that, or the repin below could
    // not lead back.
    desktop_.screens.pop_back();
    make();
    EXPECT_EQ(disc(), (UiPoint{932, 12 + 0.25 * 696}));
    EXPECT_EQ(stored_.screenId, 22u);

    desktop_.screens.push_back(second);
    moves_ = 0;
    controller_->repin();
    EXPECT_EQ(disc(), (UiPoint{2200 - 68, 12 + 0.25 * 620}));
    EXPECT_EQ(moves_, 1);
    EXPECT_TRUE(saves_.empty());
}

TEST_F(MicPanelControllerTest, WithoutScreensNothingMovesNothingIsStoredAndNoMoveIsReported) {
    make();
    const QPoint before = controller_->panel().position();
    desktop_.screens.clear();
    // The main screen is an index into the list, so it is cleared along with it; 0 would point
    // past an empty list.
    desktop_.mainScreen.reset();
    moves_ = 0;
    controller_->repin();
    controller_->snap();
    EXPECT_EQ(controller_->panel().position(), before);
    EXPECT_EQ(moves_, 0);
    EXPECT_TRUE(saves_.empty());
    EXPECT_EQ(controller_->savedScreen(), std::nullopt);
}

TEST_F(MicPanelControllerTest, TheSettingsStoreSavesTheScreenAndThenTheFractionAsTwoChanges) {
    InMemoryKeyValueStore defaults;
    struct NoClipboard final : TextClipboard {
        void writePlainText(std::string_view) override {}
    } clipboard;
    AppStore app(defaults, std::nullopt, clipboard, [](std::chrono::milliseconds, std::function<void()>) {});
    std::vector<std::pair<AppSettings, AppSettings>> changes;
    app.onSettingsChanged = [&](const AppSettings& old, const AppSettings& updated) {
        changes.emplace_back(old, updated);
    };
    controller_ = std::make_unique<MicPanelController>(MicPlacementStore::settings(app), windowSystem_, *engine(),
                                                       [this] { return desktop_; });
    // The defaults: the main screen, halfway up.
    EXPECT_EQ(disc(), (UiPoint{932, 360}));
    EXPECT_TRUE(changes.empty());

    dragDiscTo({1100, 200});
    controller_->snap();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].first.micScreenID, std::nullopt);
    EXPECT_EQ(changes[0].second.micScreenID, 22u);
    // Between the two changes a listener sees the new screen with the old fraction, so the first
    // one is not yet the final place.
    EXPECT_EQ(changes[0].second.micRelativeY, 0.5);
    EXPECT_EQ(changes[1].second.micScreenID, 22u);
    EXPECT_DOUBLE_EQ(changes[1].second.micRelativeY, (200.0 - 12) / 620);
    // Stored in the settings record, so a new controller pins there.
    controller_.reset();
    controller_ = std::make_unique<MicPanelController>(MicPlacementStore::settings(app), windowSystem_, *engine(),
                                                       [this] { return desktop_; });
    EXPECT_EQ(disc(), (UiPoint{2200 - 68, 200}));
}

TEST_F(MicPanelControllerTest, ThePreferencesStoreReadsOnlyWholeIdsAndRemovesAnAbsentOne) {
    struct Row {
        std::optional<KeyValue> stored;
        std::optional<std::uint32_t> loaded;
    };
    // Ids are kept as numbers, so a load must reject what is not a whole value within 32 unsigned
    // bits: 4294967295 is the largest one taken, 4294967296 is already out, and a boolean does not
    // count as a number. Each rejected value reads as no screen.
    const std::vector<Row> rows = {
        {std::nullopt, std::nullopt},           {KeyValue(22.0), 22u},          {KeyValue(4294967295.0), 4294967295u},
        {KeyValue(4294967296.0), std::nullopt}, {KeyValue(-1.0), std::nullopt}, {KeyValue(2.5), std::nullopt},
        {KeyValue(true), std::nullopt},
    };
    for (const Row& row : rows) {
        InMemoryKeyValueStore preferences;
        if (row.stored) {
            const std::array<KeyValueChange, 1> change{KeyValueChange{"mic.screenID", row.stored}};
            ASSERT_TRUE(preferences.apply(change).ok());
        }
        const MicPlacementValue value = MicPlacementStore::defaults(preferences).load();
        EXPECT_EQ(value.screenId, row.loaded);
        EXPECT_EQ(value.relativeY, 0.5);
    }

    InMemoryKeyValueStore preferences;
    const MicPlacementStore store = MicPlacementStore::defaults(preferences);
    store.save(22, 0.25);
    EXPECT_EQ(preferences.number("mic.screenID"), 22.0);
    EXPECT_EQ(preferences.number("mic.relativeY"), 0.25);
    // Saving no screen must remove the key; with a leftover 22 the next load would still name a
    // screen that is no longer chosen.
    store.save(std::nullopt, 1.0);
    EXPECT_FALSE(preferences.value("mic.screenID").has_value());
    EXPECT_EQ(store.load().relativeY, 1.0);
}

}  // namespace mic_panel_controller_test
}  // namespace veska
