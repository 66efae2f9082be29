/*
 * Drives the controller that keeps the floating microphone and the touch strip button in step with
 * the take and the settings. The fixture hands the controller a strip that records what it is
 * asked, and a single made-up screen. A case then calls refresh for a take or apply for settings,
 * and reads the outcome from the view, the panel and the strip. The strip outlives a controller,
 * so a case that builds several has to clear it in between. The last case needs no controller,
 * since it compares two settings values through a static function.
 */
#include "VeskaApp/Shell/MicSurfacesController.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlEngine>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VeskaCore/StateMachine/TakeState.h"
#include "VeskaUI/MicPanel/MicView.h"
#include "VeskaUI/TouchStrip/TouchStripHost.h"
#include "VeskaUiModel/Bubble/BubbleProblem.h"
#include "VeskaUiModel/Bubble/BubbleState.h"
#include "VeskaUiModel/Platform/PanelWindowSystem.h"
#include "VeskaUiModel/Settings/AppSettings.h"

namespace veska {
namespace mic_surfaces_controller_test {

// A touch strip that may or may not exist and records what the button asked of it.
class RecordingTouchStrip final : public TouchStripHost {
public:
    bool exists = true;
    // Holds what is installed now, in order of adding. Duplicates stay in, so a second add without
    // a removal shows as size 2.
    std::vector<std::string> items;
    // Grows with each call and is not trimmed, so back() is the latest set, and the list must not
    // be empty when it is read.
    std::vector<MicButtonColors> colors;
    // Empty until the button sets a label, which tells "not set" apart from an empty text.
    std::optional<std::string> label;

    bool available() override { return exists; }
    void addItem(const std::string& identifier) override { items.push_back(identifier); }
    // std::erase drops every equal entry and does nothing for an identifier that is not there, so
    // a repeated removal is harmless.
    void removeItem(const std::string& identifier) override { std::erase(items, identifier); }
    void setPresence(const std::string&, bool) override {}
    void setColors(const MicButtonColors& value) override { colors.push_back(value); }
    std::optional<std::string> accessibilityLabel() override { return label; }
    void setAccessibilityLabel(const std::string& value) override { label = value; }
};

// The two rectangles differ by 24 in height (800 against 776). The flip height repeats the 800 of
// the only screen, so the two have to be changed together.
MicScreens oneScreen() {
    MicScreens desktop;
    desktop.screens.push_back(MicScreen{ScreenArea{UiRect{0, 0, 1000, 800}, UiRect{0, 0, 1000, 776}}, 7});
    desktop.mainScreen = 0;
    desktop.flip.primaryHeight = 800;
    return desktop;
}

// The controller is declared last because it is given the strip, the window system and the engine,
// which must still exist while it is destroyed.
class MicSurfacesControllerTest : public ::testing::Test {
protected:
    // The placement store reads a default value and drops writes, so no position carries over from
    // one controller to the next. The table case calls this again to get a fresh controller.
    void SetUp() override {
        surfaces_ = std::make_unique<MicSurfacesController>(
            MicPlacementStore{[] { return MicPlacementValue{}; }, [](std::optional<std::uint32_t>, double) {}}, strip_,
            windowSystem_, engine_, [] { return oneScreen(); });
    }
    void TearDown() override { surfaces_.reset(); }

    // The reference belongs to the current controller, so fetch it again after surfaces_ has been
    // replaced.
    MicView& view() { return surfaces_->mic().micView(); }
    bool panelShown() { return surfaces_->mic().panel().isVisible(); }

    RecordingTouchStrip strip_;
    UnavailablePanelWindowSystem windowSystem_{"offscreen", false};
    QQmlEngine engine_;
    std::unique_ptr<MicSurfacesController> surfaces_;
};

// One controller goes through idle, recording and stopping. The steps build on each other, because
// the tool tip depends on whether the label differs from the one before.
TEST_F(MicSurfacesControllerTest, BothSurfacesFollowTheTakeAndTheToolTipChangesOnlyWithTheLabel) {
    surfaces_->refresh(TakeState::idle(), BubbleState::hidden(), std::nullopt);
    EXPECT_EQ(view().look(), MicLook::idle);
    EXPECT_EQ(view().accessibilityLabel(), QStringLiteral("Start dictation"));
    EXPECT_EQ(view().toolTip(), QStringLiteral("Click to dictate"));
    EXPECT_FALSE(view().timerShown());

    surfaces_->refresh(TakeState::recording(), BubbleState::live("", "", ""), std::string("0:07"));
    EXPECT_EQ(view().look(), MicLook::recording);
    EXPECT_EQ(view().timerLabel(), QStringLiteral("0:07"));
    EXPECT_EQ(view().accessibilityLabel(), QStringLiteral("Stop dictation"));
    // The label changed from start to stop, so the tool tip was rewritten, here to an empty text.
    EXPECT_EQ(view().toolTip(), QString());
    EXPECT_EQ(strip_.label, std::optional<std::string>("Stop dictation"));
    EXPECT_EQ(strip_.colors.back(), MicLooks::buttonColors(MicLook::recording));

    // A tick that keeps the label leaves the tool tip alone, whatever it holds.
    view().setToolTip(QStringLiteral("left alone"));
    // Only the time moves, from 0:07 to 0:08. A tool tip written on each tick would replace the
    // marker text set above.
    surfaces_->refresh(TakeState::recording(), BubbleState::live("", "", ""), std::string("0:08"));
    EXPECT_EQ(view().toolTip(), QStringLiteral("left alone"));
    EXPECT_EQ(view().timerLabel(), QStringLiteral("0:08"));

    // A problem card wins over the take's own look; the label still follows the take.
    surfaces_->refresh(TakeState::stopping(), BubbleState::problem(BubbleProblem::Waiting{true}), std::nullopt);
    // The look comes from the bubble's problem, while the label comes from the stopping take, so
    // the two are decided separately.
    EXPECT_EQ(view().look(), MicLook::attention);
    EXPECT_EQ(view().accessibilityLabel(), QStringLiteral("Start dictation"));
    // The label went from "Stop dictation" back to "Start dictation", which is a change, so the
    // marker text is overwritten.
    EXPECT_EQ(view().toolTip(), QStringLiteral("Click to dictate"));
    EXPECT_FALSE(view().timerShown());
}

TEST_F(MicSurfacesControllerTest, ClicksOnTheDiscAndTapsOnTheButtonBothReachTheShell) {
    int clicks = 0;
    // No handler is set yet. What matters is that a press and a tap both return normally in that
    // state.
    view().accessibilityPress();
    surfaces_->touchBar().tapped();
    EXPECT_EQ(clicks, 0);
    // The handler refers to a local, while the controller lives until TearDown, so nothing may
    // click after the body ends.
    surfaces_->onClick = [&clicks] { ++clicks; };
    view().accessibilityPress();
    surfaces_->touchBar().tapped();
    EXPECT_EQ(clicks, 2);
}

// Which surfaces show for the two settings, whether a touch strip exists and whether this is a test run: the
// floating microphone hides only while the touch strip button is really installed.
TEST_F(MicSurfacesControllerTest, AtLeastOneMicrophoneSurfaceIsAlwaysPresent) {
    constexpr auto BySettings = MicSurfacesController::StripButton::bySettings;
    constexpr auto Never = MicSurfacesController::StripButton::never;
    // The first four fields are the input and the last three the expected outcome.
    struct Case {
        bool showMicOnScreen;
        bool touchBarButton;
        bool stripExists;
        MicSurfacesController::StripButton stripButton;
        bool buttonInstalled;
        bool floatingShown;
        bool unavailableLogged;
    };
    // With the floating microphone off and the button on, the first row hides the panel because
    // the button is installed. The same settings show the panel when the button is ruled out
    // (fourth row) or no strip exists (fifth row). Only the fifth row logs, since there the button
    // is wanted and allowed but cannot be had.
    const Case cases[] = {
        {false, true, true, BySettings, true, false, false},   {true, true, true, BySettings, true, true, false},
        {false, false, true, BySettings, false, true, false},  {false, true, true, Never, false, true, false},
        {false, true, false, BySettings, false, true, true},   {true, false, false, BySettings, false, true, false},
        {false, false, false, BySettings, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "showMicOnScreen=" << c.showMicOnScreen
                                        << " touchBarButton=" << c.touchBarButton << " strip=" << c.stripExists
                                        << " stripButton=" << (c.stripButton == Never ? "never" : "bySettings"));
        // Assigned in place because the controllers work on this very object. The previous
        // controller is still alive here; if it removes its item while going, it finds an empty
        // list.
        strip_ = RecordingTouchStrip{};
        strip_.exists = c.stripExists;
        surfaces_.reset();
        SetUp();
        AppSettings settings;
        settings.showMicOnScreen = c.showMicOnScreen;
        settings.touchBarButton = c.touchBarButton;
        std::vector<std::string> lines;
        // The logger refers to a list that ends with this pass, so it is good only during the
        // call.
        surfaces_->apply(settings, c.stripButton, [&lines](const std::string& line) { lines.push_back(line); });
        EXPECT_EQ(surfaces_->touchBar().isInstalled(), c.buttonInstalled);
        // Comparing the size, not just presence, also catches a button that was added twice.
        EXPECT_EQ(strip_.items.size(), c.buttonInstalled ? 1U : 0U);
        EXPECT_EQ(panelShown(), c.floatingShown);
        EXPECT_EQ(lines, c.unavailableLogged
                             ? std::vector<std::string>{"touch strip button unavailable on this desktop"}
                             : std::vector<std::string>{});
    }
}

// Unlike the table, this keeps one controller, so it checks the step from one state to the next
// and not only the first apply.
TEST_F(MicSurfacesControllerTest, TurningTheSettingsOverHidesAndShowsTheFloatingMicrophoneAgain) {
    AppSettings settings;
    settings.showMicOnScreen = true;
    settings.touchBarButton = true;
    // An empty logger is enough, because the strip exists and there is no missing strip to report.
    surfaces_->apply(settings, MicSurfacesController::StripButton::bySettings, {});
    EXPECT_TRUE(panelShown());
    settings.showMicOnScreen = false;
    surfaces_->apply(settings, MicSurfacesController::StripButton::bySettings, {});
    EXPECT_FALSE(panelShown());
    EXPECT_TRUE(surfaces_->touchBar().isInstalled());
    // The button turned off: it goes, and the floating microphone comes back in its place.
    settings.touchBarButton = false;
    // showMicOnScreen is still false here. The panel returns only because no other microphone
    // would be left.
    surfaces_->apply(settings, MicSurfacesController::StripButton::bySettings, {});
    EXPECT_FALSE(surfaces_->touchBar().isInstalled());
    EXPECT_TRUE(strip_.items.empty());
    EXPECT_TRUE(panelShown());
}

// Each copy differs from the base in one field. The two surface settings are flipped rather than
// set, so the check holds whatever their defaults are.
TEST(MicSurfacesSettingsTest, OnlyTheTwoSurfaceSettingsReapplyTheSurfaces) {
    const AppSettings base;
    AppSettings languages = base;
    languages.languages = {"de", "fr"};
    AppSettings shortcut = base;
    shortcut.shortcut = ShortcutKind::off;
    AppSettings place = base;
    // The position is also about the microphone, but moving it does not change which surfaces
    // exist.
    place.micRelativeY = 0.25;
    AppSettings floating = base;
    floating.showMicOnScreen = !base.showMicOnScreen;
    AppSettings button = base;
    button.touchBarButton = !base.touchBarButton;
    EXPECT_FALSE(MicSurfacesController::affectedBy(base, base));
    EXPECT_FALSE(MicSurfacesController::affectedBy(base, languages));
    EXPECT_FALSE(MicSurfacesController::affectedBy(base, shortcut));
    EXPECT_FALSE(MicSurfacesController::affectedBy(base, place));
    EXPECT_TRUE(MicSurfacesController::affectedBy(base, floating));
    EXPECT_TRUE(MicSurfacesController::affectedBy(base, button));
}

}  // namespace mic_surfaces_controller_test
}  // namespace veska
