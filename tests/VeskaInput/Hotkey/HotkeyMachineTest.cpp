/*
 * Drives HotkeyMachine with scripted modifier and key events and checks, after each one, the
 * action it emits and whether the event is swallowed, then the state it ends in. The machine
 * carries modifiers, held keys and a suppression flag from event to event, so the order of the
 * steps is part of each case. The scripts in kGestures run through one parameterised test; the
 * plain tests after it look at the starting state, the held keys and copying.
 */
#include "VeskaInput/Hotkey/HotkeyMachine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace veska {
namespace {

constexpr HotkeyModifiers kNone{};
constexpr HotkeyModifiers kFn = HotkeyModifiers::fn;
constexpr HotkeyModifiers kCtrl = HotkeyModifiers::control;
constexpr HotkeyModifiers kOpt = HotkeyModifiers::option;
constexpr HotkeyModifiers kCmd = HotkeyModifiers::command;
constexpr HotkeyModifiers kShift = HotkeyModifiers::shift;
constexpr HotkeyCode kSpace = HotkeyCode::space;
constexpr HotkeyCode kEsc = HotkeyCode::escape;
constexpr HotkeyCode kV = HotkeyCode::v;
// Raw codes for keys used here without a named constant. 0 is a real key, the letter A, not a
// missing one.
constexpr HotkeyCode kA{0};
constexpr HotkeyCode kB{11};
constexpr HotkeyCode kLeftArrow{123};

constexpr HotkeyOutput kNothing{};
// Expected for the key-up that follows a swallowed key-down. One release is swallowed however
// often the key repeated: in SpaceKeyRepeatDuringHandsFreeIsSwallowedAgain three presses are
// followed by one swallowed key-up, and a second key-up passes.
constexpr HotkeyOutput kSwallowOnly{std::nullopt, true};
// An action doesn't imply swallowing: a letter that cancels push-to-talk still goes through.
constexpr HotkeyOutput act(HotkeyAction action, bool swallow = false) { return {action, swallow}; }

struct Step {
    HotkeyEvent event;
    HotkeyOutput expected;
};

// The set is the whole group of modifiers now down, not the one that changed: letting go of
// Control while Option stays down is flags(kOpt). Left out, expected still asserts that the step
// does nothing.
Step flags(HotkeyModifiers set, HotkeyOutput expected = kNothing) { return {HotkeyEvent::flagsChanged(set), expected}; }
Step down(HotkeyCode code, HotkeyOutput expected = kNothing) { return {HotkeyEvent::keyDown(code), expected}; }
Step up(HotkeyCode code, HotkeyOutput expected = kNothing) { return {HotkeyEvent::keyUp(code), expected}; }

struct Flags {
    // When on, Escape gives a swallowed cancel in push-to-talk and hands-free and is ignored when
    // idle. When off, it is like any other key: it cancels push-to-talk unswallowed and leaves
    // hands-free running.
    bool escCancels = false;
    // When on, V with Control and Command held gives pasteLast, also with Shift and Option added,
    // and leaves the state as it was.
    bool pasteLastEnabled = false;
};
constexpr Flags kApplication{};
constexpr Flags kAll{true, true};

// One script for a fresh machine. The chord must match exactly: adding Shift to fn stops
// push-to-talk, and releasing it starts again. A start also needs no other key held, so in
// LostKeyUpBlocksTheChordUntilItsKeyUpArrives A goes down and three fn presses give nothing; its
// key-up comes while fn is still held, which gives nothing either, and the next press starts.
struct GestureCase {
    // Becomes the suffix of the test name, so gtest requires it to be unique and made of letters,
    // digits and underscores.
    std::string name;
    HotkeyMode mode;
    Flags flags;
    // Cancelling while the chord is held suppresses it until release: after fn, A gives cancel,
    // then B or Space gives nothing, and fn must go up and down again to start. Escape in
    // hands-free with the chord already up also suppresses, so there the next fn press is the one
    // that is ignored.
    std::vector<Step> steps;
    // Hands-free outlives the chord's release, which yields no output, so the end state is what
    // tells such a case from an idle one.
    HotkeyInternalState finalState;
};

class HotkeyGestureTest : public ::testing::TestWithParam<GestureCase> {};

// Space during push-to-talk turns it into hands-free; from then on releasing the chord is ignored
// and its next press stops hands-free without starting anything new.
TEST_P(HotkeyGestureTest, YieldsTheExpectedOutputAtEveryStep) {
    const GestureCase& gesture = GetParam();
    // A new machine per case, so a key left down by one script can't block the next. The two flags
    // are adjacent bools, so a swap would compile.
    HotkeyMachine machine(gesture.mode, gesture.flags.escCancels, gesture.flags.pasteLastEnabled);
    for (std::size_t i = 0; i < gesture.steps.size(); ++i) {
        const HotkeyOutput output = machine.handle(gesture.steps[i].event);
        const HotkeyOutput& expected = gesture.steps[i].expected;
        EXPECT_EQ(output.action, expected.action)
            << "step " << i << ": got " << (output.action ? rawValue(*output.action) : "none") << ", expected "
            << (expected.action ? rawValue(*expected.action) : "none");
        EXPECT_EQ(output.swallow, expected.swallow) << "step " << i;
    }
    EXPECT_EQ(machine.state(), gesture.finalState);
}

using HA = HotkeyAction;
using HS = HotkeyInternalState;

// clang-format off
const GestureCase kGestures[] = {
    {"HoldFnSpeakRelease", HotkeyMode::fn, kApplication,
     {flags(kFn, act(HA::startPushToTalk)), flags(kNone, act(HA::stopPushToTalk))}, HS::idle},
    {"FnSpaceGoesHandsFreeAndTheNextChordStopsIt", HotkeyMode::fn, kApplication,
     {flags(kFn, act(HA::startPushToTalk)), down(kSpace, act(HA::startHandsFree, true)), up(kSpace, kSwallowOnly),
      flags(kNone), flags(kFn, act(HA::stopHandsFree)), flags(kNone)}, HS::idle},
    {"ReleasingFnBeforeSpaceKeepsHandsFreeRunning", HotkeyMode::fn, kApplication,
     {flags(kFn, act(HA::startPushToTalk)), down(kSpace, act(HA::startHandsFree, true)), flags(kNone),
      up(kSpace, kSwallowOnly)}, HS::handsFree},
    {"ArrowDuringPushToTalkCancels", HotkeyMode::fn, kApplication,
     {flags(kFn, act(HA::startPushToTalk)), down(kLeftArrow, act(HA::cancel)), up(kLeftArrow), flags(kNone)},
     HS::idle},
    {"FnWhileALetterIsDownStartsNothing", HotkeyMode::fn, kApplication,
     {down(kA), flags(kFn), flags(kNone), up(kA), flags(kFn, act(HA::startPushToTalk))}, HS::pushToTalk},
    {"RepeatedFlagsEventWhileTheChordIsHeldChangesNothing", HotkeyMode::fn, kApplication,
     {flags(kFn, act(HA::startPushToTalk)), flags(kFn), flags(kFn)}, HS::pushToTalk},
    {"ShiftAddedDuringPushToTalkStopsAndReleasingItStartsAgain", HotkeyMode::fn, kApplication,
     {flags(kFn, act(HA::startPushToTalk)), flags(kFn | kShift, act(HA::stopPushToTalk)),
      flags(kFn, act(HA::startPushToTalk))}, HS::pushToTalk},
    {"FnWithShiftIsNotTheTrigger", HotkeyMode::fn, kApplication,
     {flags(kShift), flags(kFn | kShift), flags(kShift)}, HS::idle},
    {"CtrlOptControlAloneOrOptionAloneDoesNothing", HotkeyMode::ctrlOpt, kApplication,
     {flags(kCtrl), flags(kNone), flags(kOpt), flags(kNone)}, HS::idle},
    {"CtrlOptBothStartAndReleasingOneStops", HotkeyMode::ctrlOpt, kApplication,
     {flags(kCtrl), flags(kCtrl | kOpt, act(HA::startPushToTalk)), flags(kOpt, act(HA::stopPushToTalk)),
      flags(kNone)}, HS::idle},
    {"CtrlOptCommandIsNotTheTrigger", HotkeyMode::ctrlOpt, kApplication,
     {flags(kCtrl | kOpt | kCmd), flags(kCtrl | kCmd)}, HS::idle},
    {"CtrlOptHandsFreeGesture", HotkeyMode::ctrlOpt, kApplication,
     {flags(kCtrl | kOpt, act(HA::startPushToTalk)), down(kSpace, act(HA::startHandsFree, true)),
      up(kSpace, kSwallowOnly), flags(kNone), flags(kCtrl), flags(kCtrl | kOpt, act(HA::stopHandsFree))},
     HS::idle},
    {"FnIsNotTheTriggerInCtrlOptMode", HotkeyMode::ctrlOpt, kApplication, {flags(kFn), flags(kNone)}, HS::idle},
    {"SpaceWithoutTheChordIsNeitherActedOnNorSwallowed", HotkeyMode::fn, kApplication,
     {down(kSpace), up(kSpace), flags(kShift), down(kSpace), up(kSpace)}, HS::idle},
    {"SpaceWhileSuppressedIsNeitherActedOnNorSwallowed", HotkeyMode::fn, kApplication,
     {flags(kFn, act(HA::startPushToTalk)), down(kA, act(HA::cancel)), up(kA), down(kSpace), up(kSpace)},
     HS::idle},
    {"SpaceKeyRepeatDuringHandsFreeIsSwallowedAgain", HotkeyMode::fn, kApplication,
     {flags(kFn, act(HA::startPushToTalk)), down(kSpace, act(HA::startHandsFree, true)),
      down(kSpace, act(HA::startHandsFree, true)), down(kSpace, act(HA::startHandsFree, true)),
      up(kSpace, kSwallowOnly), up(kSpace)}, HS::handsFree},
    {"KeyUpOfAKeyNeverSeenDownGivesNothing", HotkeyMode::fn, kApplication, {up(kB), up(kSpace)}, HS::idle},
    {"TypingDuringHandsFreeGoesOn", HotkeyMode::fn, kApplication,
     {flags(kFn, act(HA::startPushToTalk)), down(kSpace, act(HA::startHandsFree, true)), flags(kNone),
      down(kA), up(kA), down(kEsc), up(kEsc)}, HS::handsFree},
    {"OtherKeyWhileTheChordIsHeldAfterACancelKeepsSuppressing", HotkeyMode::fn, kApplication,
     {flags(kFn, act(HA::startPushToTalk)), down(kA, act(HA::cancel)), up(kA), down(kB), up(kB),
      flags(kNone), flags(kFn, act(HA::startPushToTalk))}, HS::pushToTalk},
    // The lost key-up: a key whose release never arrives keeps every chord press from starting anything, until
    // its key-up does arrive (the key listener guards against this; the machine does not).
    {"LostKeyUpBlocksTheChordUntilItsKeyUpArrives", HotkeyMode::fn, kApplication,
     {down(kA), flags(kFn), flags(kNone), flags(kFn), flags(kNone), flags(kFn), up(kA), flags(kNone),
      flags(kFn, act(HA::startPushToTalk))}, HS::pushToTalk},
    {"EscapeWithoutEscCancelsIsAnyOtherKey", HotkeyMode::fn, kApplication,
     {flags(kFn, act(HA::startPushToTalk)), down(kEsc, act(HA::cancel)), up(kEsc)}, HS::idle},
    {"ControlCommandVWithoutPasteLastIsAnyOtherKey", HotkeyMode::fn, kApplication,
     {flags(kCtrl | kCmd), down(kV), up(kV)}, HS::idle},
    {"EscapeCancelsPushToTalkAndIsSwallowed", HotkeyMode::fn, kAll,
     {flags(kFn, act(HA::startPushToTalk)), down(kEsc, act(HA::cancel, true)), up(kEsc, kSwallowOnly),
      flags(kNone)}, HS::idle},
    {"EscapeCancelsHandsFreeWithoutTheChordAndTheNextChordPressStartsNothing", HotkeyMode::fn, kAll,
     {flags(kFn, act(HA::startPushToTalk)), down(kSpace, act(HA::startHandsFree, true)),
      up(kSpace, kSwallowOnly), flags(kNone), down(kEsc, act(HA::cancel, true)), up(kEsc, kSwallowOnly),
      flags(kFn), flags(kNone), flags(kFn, act(HA::startPushToTalk))}, HS::pushToTalk},
    {"EscapeWhileIdleWithEscCancelsIsIgnored", HotkeyMode::fn, kAll, {down(kEsc), up(kEsc)}, HS::idle},
    {"PasteLastWithControlCommandV", HotkeyMode::fn, kAll,
     {flags(kCtrl | kCmd), down(kV, act(HA::pasteLast, true)), up(kV, kSwallowOnly), flags(kNone)}, HS::idle},
    {"PasteLastAlsoWithShiftAndOptionHeld", HotkeyMode::fn, kAll,
     {flags(kCtrl | kCmd | kShift | kOpt), down(kV, act(HA::pasteLast, true)), up(kV, kSwallowOnly)}, HS::idle},
    {"PasteLastDuringHandsFreeLeavesTheStateAlone", HotkeyMode::fn, kAll,
     {flags(kFn, act(HA::startPushToTalk)), down(kSpace, act(HA::startHandsFree, true)), flags(kCtrl | kCmd),
      down(kV, act(HA::pasteLast, true)), up(kV, kSwallowOnly)}, HS::handsFree},
    {"CommandVAloneIsAnyOtherKey", HotkeyMode::fn, kAll,
     {flags(kFn, act(HA::startPushToTalk)), flags(kFn | kCmd, act(HA::stopPushToTalk)), down(kV), up(kV)},
     HS::idle},
    {"VDuringPushToTalkWithoutControlCommandCancels", HotkeyMode::fn, kAll,
     {flags(kFn, act(HA::startPushToTalk)), down(kV, act(HA::cancel)), up(kV)}, HS::idle},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Gestures, HotkeyGestureTest, ::testing::ValuesIn(kGestures),
                         [](const ::testing::TestParamInfo<GestureCase>& info) { return info.param.name; });

// The two flags get different values, so constructor arguments stored in the wrong order would
// show.
TEST(HotkeyMachineTest, StartsIdleWithTheGivenFlags) {
    const HotkeyMachine machine(HotkeyMode::ctrlOpt, true, false);
    EXPECT_EQ(machine.mode(), HotkeyMode::ctrlOpt);
    EXPECT_TRUE(machine.escCancels());
    EXPECT_FALSE(machine.pasteLastEnabled());
    EXPECT_EQ(machine.state(), HotkeyInternalState::idle);
    EXPECT_EQ(machine.currentModifiers(), kNone);
    EXPECT_TRUE(machine.heldKeys().empty());
    EXPECT_FALSE(machine.suppressTriggerUntilRelease());
}

// Held keys decide whether a chord may start, so the set must follow presses and releases. The
// Space that begins hands-free stays out of it even before its key-up.
TEST(HotkeyMachineTest, HeldKeysTrackWhatIsDownExceptTheHandsFreeSpace) {
    HotkeyMachine machine(HotkeyMode::fn, false, false);
    machine.handle(HotkeyEvent::keyDown(kA));
    machine.handle(HotkeyEvent::keyUp(kA));
    machine.handle(HotkeyEvent::flagsChanged(kFn));
    machine.handle(HotkeyEvent::keyDown(kSpace));
    // A was removed by its key-up, while Space is still down here and was not added.
    EXPECT_TRUE(machine.heldKeys().empty());
    machine.handle(HotkeyEvent::keyDown(kB));
    EXPECT_EQ(machine.heldKeys(), (std::unordered_set<HotkeyCode>{kB}));
}

TEST(HotkeyMachineTest, ACopyCarriesTheWholeState) {
    HotkeyMachine machine(HotkeyMode::fn, false, false);
    machine.handle(HotkeyEvent::flagsChanged(kFn));
    // Copied in mid-chord, so the copy needs both the push-to-talk state and the modifiers to
    // recognise the next event as a release.
    HotkeyMachine copy = machine;
    EXPECT_EQ(copy.handle(HotkeyEvent::flagsChanged(kNone)).action, HotkeyAction::stopPushToTalk);
    // The copy has stopped; the original, still in push-to-talk, shows that the two share no
    // state.
    EXPECT_EQ(machine.state(), HotkeyInternalState::pushToTalk);
}

}  // namespace
}  // namespace veska
