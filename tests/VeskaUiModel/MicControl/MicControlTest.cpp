/*
 * Checks how the microphone button and the shortcuts turn into application commands, and what the
 * button and its timer show. The take state decides the click, the capturing flag and the
 * accessibility label together, while a shortcut's command depends on the hotkey action alone. The
 * last test covers a separate rule, when the floating microphone is shown. Each test passes its
 * input in directly, so none relies on another having run.
 */
#include "VeskaUiModel/MicControl/MicControl.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "VeskaUiModel/MicSurfaces/MicSurfaces.h"

namespace veska {
namespace mic_control_test {

struct StateRow {
    const char* name;
    TakeState state;
    std::optional<AppCommand> click;
    bool capturing;
};

TEST(MicControlTest, ClickAndCapturingByTakeState) {
    const std::optional<AppCommand> start = AppCommand::startTake(TakeOrigin::icon);
    const std::optional<AppCommand> stop = AppCommand::stopTake();
    const std::optional<AppCommand> offer = AppCommand::offerDiscardAndStartNew();
    // An empty click means the press does nothing, as for a take that is stopping or has failed. A
    // state added to the model needs a row here with its command and capturing flag.
    const StateRow rows[] = {
        {"idle", TakeState::idle(), start, false},
        {"done", TakeState::done(), start, false},
        {"connecting", TakeState::connecting(), stop, true},
        {"recording", TakeState::recording(), stop, true},
        {"queued", TakeState::queued(3, 2), stop, true},
        {"retrying busy", TakeState::retryingBusy(100), stop, true},
        {"retrying unavailable", TakeState::retryingUnavailable(100), stop, true},
        {"retrying offline", TakeState::retryingOffline(100), stop, true},
        {"waiting: never a second take", TakeState::waiting("Server busy"), offer, false},
        {"stopping", TakeState::stopping(), std::nullopt, false},
        {"queued stopping", TakeState::queuedStopping(), std::nullopt, false},
        {"failed", TakeState::failed("x"), std::nullopt, false},
    };
    for (const StateRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MicControl::click(row.state), row.click);
        EXPECT_EQ(MicControl::isCapturing(row.state), row.capturing);
        // The label follows the capturing flag, not the click: a waiting take reads "Start
        // dictation" although its click only offers to discard it, and so does a stopping take,
        // whose click gives no command.
        EXPECT_EQ(MicControl::accessibilityLabel(row.state), row.capturing ? "Stop dictation" : "Start dictation");
    }
}

TEST(MicControlTest, ShortcutsMapTheSameInBothPhases) {
    struct Row {
        HotkeyAction action;
        std::optional<AppCommand> command;
    };
    const Row rows[] = {
        {HotkeyAction::startPushToTalk, AppCommand::startTake(TakeOrigin::shortcut)},
        {HotkeyAction::startHandsFree, AppCommand::startTake(TakeOrigin::shortcut)},
        {HotkeyAction::stopPushToTalk, AppCommand::stopTake()},
        {HotkeyAction::stopHandsFree, AppCommand::stopTake()},
        {HotkeyAction::cancel, AppCommand::cancelTake()},
        {HotkeyAction::pasteLast, std::nullopt},
    };
    for (const Row& row : rows) {
        // The phase must not change the command. Both start actions carry the shortcut origin,
        // unlike a click, which carries the icon origin.
        for (const UiPhase phase : {UiPhase::finalInBubble, UiPhase::finalIntoField}) {
            EXPECT_EQ(MicControl::shortcut(row.action, phase), row.command) << rawValue(row.action);
        }
    }
}

TEST(MicControlTest, TimerText) {
    struct Row {
        std::uint64_t elapsedMs;
        bool capReached;
        std::string text;
    };
    // Milliseconds are cut to whole seconds, not rounded: 59,999 is still 0:59, and 65,000 is 65
    // seconds, or 1:05. From 600,000 on the text holds at 9:59; 10:00 comes from capReached alone,
    // even with 0 elapsed.
    const Row rows[] = {
        {0, false, "0:00"},         {999, false, "0:00"},        {5'000, false, "0:05"},   {59'999, false, "0:59"},
        {60'000, false, "1:00"},    {65'000, false, "1:05"},     {599'999, false, "9:59"}, {600'000, false, "9:59"},
        {3'600'000, false, "9:59"}, {UINT64_MAX, false, "9:59"}, {0, true, "10:00"},       {42'000, true, "10:00"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(MicControl::timerText(row.elapsedMs, row.capReached), row.text) << row.elapsedMs;
    }
    EXPECT_EQ(MicControl::capTimer, "10:00");
}

TEST(MicControlTest, PhaseOneHotkeysIgnoreEscapeAndPasteLast) {
    for (const HotkeyMode mode : {HotkeyMode::fn, HotkeyMode::ctrlOpt}) {
        const HotkeyMachine machine = MicControl::phase1Hotkeys(mode);
        EXPECT_EQ(machine.mode(), mode);
        EXPECT_FALSE(machine.escCancels());
        EXPECT_FALSE(machine.pasteLastEnabled());
    }
}

TEST(MicSurfacesTest, AtLeastOneMicrophoneSurface) {
    // Of the four combinations just one hides the floating microphone: the setting off and a touch
    // strip present.
    AppSettings settings;
    settings.showMicOnScreen = false;
    EXPECT_TRUE(MicSurfaces::showsFloatingMic(settings, false)) << "no touch strip, as on Linux";
    EXPECT_FALSE(MicSurfaces::showsFloatingMic(settings, true));
    settings.showMicOnScreen = true;
    EXPECT_TRUE(MicSurfaces::showsFloatingMic(settings, false));
    EXPECT_TRUE(MicSurfaces::showsFloatingMic(settings, true));
}

}  // namespace mic_control_test
}  // namespace veska
