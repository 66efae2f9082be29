#include "VeskaApp/Coordinator/TakeCoordinator.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "VeskaCore/Model/ApiCompat.h"
#include "VeskaUiModel/Bubble/ApiGate.h"

namespace veska {
// Named, not anonymous: the module's tests are built as one unity file in CI.
namespace take_coordinator_test {

using E = CoordinatorEffect;
using I = CoordinatorInput;
using C = TakeStateChange;
using HA = HotkeyAction;
using Effects = std::vector<CoordinatorEffect>;

const std::string kArrow = "\xE2\x86\x92";
const Url kServer = *Url::parse("ws://127.0.0.1:1");
const std::optional<std::vector<std::string>> kLangs = std::vector<std::string>{"en"};
constexpr std::uint64_t kMs = 1'000'000;

// The effect's case, for a failure message.
std::string caseName(const CoordinatorEffect& effect) {
    static const std::array<const char*, std::variant_size_v<CoordinatorEffect::Case>> names = {"ReplaceController",
                                                                                                "StartTake",
                                                                                                "StopTake",
                                                                                                "CancelTake",
                                                                                                "RetryTake",
                                                                                                "DiscardTake",
                                                                                                "PurgeRecordings",
                                                                                                "ShutdownControllers",
                                                                                                "CaptureStart",
                                                                                                "CaptureRelease",
                                                                                                "CaptureStop",
                                                                                                "CaptureStopAfterDrain",
                                                                                                "Bubble",
                                                                                                "Log",
                                                                                                "AddEntry",
                                                                                                "WriteHeldEntry",
                                                                                                "SetApiOutdated",
                                                                                                "OfferToHub",
                                                                                                "InsertIntoField",
                                                                                                "WaitForStartKeys",
                                                                                                "WaitForFieldKeys",
                                                                                                "ReadStartFocus",
                                                                                                "PrimeChromium",
                                                                                                "ParaTakeStarted",
                                                                                                "ParaFinal",
                                                                                                "ParaEnded",
                                                                                                "NotifyTakeChange",
                                                                                                "NotifyCaptureStarted",
                                                                                                "CheckApi",
                                                                                                "Refresh",
                                                                                                "SetHeader",
                                                                                                "SetStatus",
                                                                                                "NotifyChanged",
                                                                                                "RunTick",
                                                                                                "StopTick",
                                                                                                "OpenUrl",
                                                                                                "CopyText"};
    if (const auto* log = effect.as<E::Log>()) {
        return "Log(" + log->line + ")";
    }
    return names[effect.value().index()];
}

std::string describe(const Effects& effects) {
    std::string text;
    for (const auto& effect : effects) {
        text += (text.empty() ? "" : ", ") + caseName(effect);
    }
    return "[" + text + "]";
}

E bubble(BubbleInput input) { return E::bubble(std::move(input)); }
E log(std::string line) { return E::log(std::move(line)); }
const E kRefresh = E::Refresh{};

CoordinatorFacts plainFacts() {
    CoordinatorFacts facts(kServer);
    facts.startLangs = kLangs;
    return facts;
}

// What a start of take `take` asks for when the keys are up and nothing needs replacing.
Effects startEffects(std::uint64_t take) {
    return {E::CheckApi{},
            E::ReadStartFocus{take},
            E::ParaTakeStarted{},
            E::CaptureStart{take},
            bubble(BubbleInput::takeStarted(BubbleInput::Capture::running)),
            E::StartTake{take, kLangs}};
}

Effects stopEffects(std::uint64_t take, bool captureRunning) {
    Effects effects;
    if (captureRunning) {
        effects.push_back(bubble(BubbleInput::captureEnded()));
    }
    effects.emplace_back(E::CaptureStopAfterDrain{take});
    return effects;
}

Effects cancelEffects(const std::optional<TakeState>& from, bool captureRunning) {
    Effects effects;
    if (from) {
        effects.push_back(log("take: cancelled (" + from->description() + ")"));
    }
    effects.emplace_back(E::CaptureStop{});
    if (captureRunning) {
        effects.push_back(bubble(BubbleInput::captureEnded()));
    }
    effects.emplace_back(E::CancelTake{});
    return effects;
}

const Effects kMicTapWhileWaiting = {bubble(BubbleInput::micTappedWhileWaiting()), kRefresh};

// A coordinator under virtual time: every input goes in at `now`, which only the test moves.
struct Driver {
    explicit Driver(TakeCoordinator::SpeechGate speechGate = TakeCoordinator::SpeechGate::applied)
        : coordinator(kServer, RetentionPolicy::untilText, speechGate) {}

    Effects feed(const CoordinatorInput& input) { return coordinator.handle(input, facts, nowNs); }
    Effects change(TakeStateChange change, SpeechVerdict speech = {true, "voiced=20/20"},
                   std::string takeId = "take-id") {
        return feed(I::takeChanged(std::move(change), std::move(speech), std::move(takeId)));
    }
    Effects move(TakeState from, TakeState to) { return change(C::stateChanged(std::move(from), std::move(to))); }

    // A push-to-talk take that is recording, its start returned and its start focus read.
    void live() {
        feed(I::gesture(HA::startPushToTalk));
        feed(I::StartFocusRead{coordinator.take(), 77, std::string("Editor")});
        move(TakeState::idle(), TakeState::connecting());
        move(TakeState::connecting(), TakeState::recording());
        feed(I::StartReturned{coordinator.take()});
    }
    // A live take stopped by the user, its capture drained, the controller stopping.
    void stopped() {
        live();
        feed(I::gesture(HA::stopPushToTalk));
        feed(I::CaptureDrained{coordinator.take()});
        move(TakeState::recording(), TakeState::stopping());
    }

    TakeCoordinator coordinator;
    CoordinatorFacts facts = plainFacts();
    std::uint64_t nowNs = 1'000 * kMs;
};

// ---- Every gesture and command in every take state ----

enum class Arranged : std::uint8_t {
    idle,
    starting,
    connecting,
    live,
    waiting,
    waitingStopped,
    retrying,
    failureCard,
    inserting,
    done
};

const char* arrangedName(Arranged state) {
    switch (state) {
        case Arranged::idle:
            return "Idle";
        case Arranged::starting:
            return "Starting";
        case Arranged::connecting:
            return "Connecting";
        case Arranged::live:
            return "Live";
        case Arranged::waiting:
            return "Waiting";
        case Arranged::waitingStopped:
            return "WaitingStopped";
        case Arranged::retrying:
            return "Retrying";
        case Arranged::failureCard:
            return "FailureCard";
        case Arranged::inserting:
            return "Inserting";
        case Arranged::done:
            return "Done";
    }
    return "?";
}

void arrange(Driver& driver, Arranged state) {
    switch (state) {
        case Arranged::idle:
            return;
        case Arranged::starting:
            // Pressed a moment ago: the controller has reported nothing of the take yet.
            driver.feed(I::gesture(HA::startPushToTalk));
            return;
        case Arranged::connecting:
            // The start has not returned: its connection is still being made.
            driver.feed(I::gesture(HA::startPushToTalk));
            driver.move(TakeState::idle(), TakeState::connecting());
            return;
        case Arranged::live:
            driver.live();
            return;
        case Arranged::waiting:
            // Parked by the service while the user still speaks: the microphone goes on.
            driver.live();
            driver.move(TakeState::recording(), TakeState::waiting("Server busy"));
            return;
        case Arranged::waitingStopped:
            // The user stopped the parked take: its capture drained, the stop given.
            arrange(driver, Arranged::waiting);
            driver.feed(I::gesture(HA::stopPushToTalk));
            driver.feed(I::CaptureDrained{driver.coordinator.take()});
            return;
        case Arranged::retrying:
            driver.live();
            driver.move(TakeState::recording(), TakeState::retryingOffline(764));
            return;
        case Arranged::failureCard:
            driver.live();
            driver.move(TakeState::recording(), TakeState::failed("gone"));
            driver.change(C::failed("gone", C::Retry::allowed));
            return;
        case Arranged::inserting:
            driver.facts.insertIntoFocusedField = true;
            driver.facts.accessibilityTrusted = true;
            driver.stopped();
            driver.change(C::completed("some words"));
            driver.move(TakeState::stopping(), TakeState::done());
            return;
        case Arranged::done:
            driver.stopped();
            driver.change(C::completed("some words"));
            driver.move(TakeState::stopping(), TakeState::done());
            return;
    }
}

struct GestureRow {
    Arranged state;
    const char* inputName;
    CoordinatorInput input;
    // Built once the state is arranged: the effects may name the take.
    Effects (*expected)(const Driver&);
};

Effects nothing(const Driver&) { return {}; }
Effects startsTheNextTake(const Driver& driver) { return startEffects(driver.coordinator.take() + 1); }
Effects tapWhileWaiting(const Driver&) { return kMicTapWhileWaiting; }
Effects stopsWithCapture(const Driver& driver) { return stopEffects(driver.coordinator.take(), true); }
Effects stopsWithoutCapture(const Driver& driver) { return stopEffects(driver.coordinator.take(), false); }
Effects cancelsConnecting(const Driver&) { return cancelEffects(TakeState::connecting(), true); }
Effects cancelsRecording(const Driver&) { return cancelEffects(TakeState::recording(), true); }
Effects cancelsRetrying(const Driver&) { return cancelEffects(TakeState::retryingOffline(764), true); }
Effects cancelsWaiting(const Driver&) { return cancelEffects(TakeState::waiting("Server busy"), true); }
Effects cancelsWaitingStopped(const Driver&) { return cancelEffects(TakeState::waiting("Server busy"), false); }
Effects cancelsFailed(const Driver&) { return cancelEffects(TakeState::failed("gone"), false); }
Effects cancelsDone(const Driver&) { return cancelEffects(TakeState::done(), false); }
Effects cancelsIdle(const Driver&) { return cancelEffects(std::nullopt, false); }

class TakeCoordinatorGestureTest : public ::testing::TestWithParam<GestureRow> {};

TEST_P(TakeCoordinatorGestureTest, ActsOnlyInTheStatesItBelongsTo) {
    const GestureRow& row = GetParam();
    Driver driver;
    arrange(driver, row.state);
    const Effects expected = row.expected(driver);
    const Effects effects = driver.feed(row.input);
    EXPECT_EQ(effects, expected) << "got " << describe(effects) << ", expected " << describe(expected);
}

const CoordinatorInput kStartPtt = I::gesture(HA::startPushToTalk);
const CoordinatorInput kStopPtt = I::gesture(HA::stopPushToTalk);
const CoordinatorInput kStartHf = I::gesture(HA::startHandsFree);
const CoordinatorInput kStopHf = I::gesture(HA::stopHandsFree);
const CoordinatorInput kCancel = I::gesture(HA::cancel);
const CoordinatorInput kPasteLast = I::gesture(HA::pasteLast);
const CoordinatorInput kIconStart = I::command(AppCommand::startTake(TakeOrigin::icon));
const CoordinatorInput kIconStop = I::command(AppCommand::stopTake());
const CoordinatorInput kIconCancel = I::command(AppCommand::cancelTake());
const CoordinatorInput kMicTap = I::command(AppCommand::offerDiscardAndStartNew());

using A = Arranged;

// clang-format off
const GestureRow kGestureRows[] = {
    // Idle: a start starts; stops, cancels and the paste gesture do nothing; the icon's commands act as asked.
    {A::idle, "StartPushToTalk", kStartPtt, startsTheNextTake},
    {A::idle, "StartHandsFree", kStartHf, startsTheNextTake},
    {A::idle, "StopPushToTalk", kStopPtt, nothing},
    {A::idle, "StopHandsFree", kStopHf, nothing},
    {A::idle, "Cancel", kCancel, nothing},
    {A::idle, "PasteLast", kPasteLast, nothing},
    {A::idle, "IconStart", kIconStart, startsTheNextTake},
    {A::idle, "IconStop", kIconStop, stopsWithoutCapture},
    {A::idle, "IconCancel", kIconCancel, cancelsIdle},
    {A::idle, "MicTap", kMicTap, tapWhileWaiting},
    // Starting, nothing reported yet: a cancel gesture (another key typed at once) still cancels, and says so.
    {A::starting, "StartPushToTalk", kStartPtt, nothing},
    {A::starting, "StopPushToTalk", kStopPtt, stopsWithCapture},
    {A::starting, "Cancel", kCancel, cancelsConnecting},
    // Connecting, the start still pending: no second start; the stop drains the capture that holds the audio.
    {A::connecting, "StartPushToTalk", kStartPtt, nothing},
    {A::connecting, "StartHandsFree", kStartHf, nothing},
    {A::connecting, "StopPushToTalk", kStopPtt, stopsWithCapture},
    {A::connecting, "StopHandsFree", kStopHf, stopsWithCapture},
    {A::connecting, "Cancel", kCancel, cancelsConnecting},
    {A::connecting, "PasteLast", kPasteLast, nothing},
    {A::connecting, "MicTap", kMicTap, tapWhileWaiting},
    // Live.
    {A::live, "StartPushToTalk", kStartPtt, nothing},
    {A::live, "StartHandsFree", kStartHf, nothing},
    {A::live, "StopPushToTalk", kStopPtt, stopsWithCapture},
    {A::live, "StopHandsFree", kStopHf, stopsWithCapture},
    {A::live, "Cancel", kCancel, cancelsRecording},
    {A::live, "PasteLast", kPasteLast, nothing},
    {A::live, "IconCancel", kIconCancel, cancelsRecording},
    // Waiting, not stopped: still the user's take, the microphone still running: a tap, a press or a click
    // stops it with what it holds, a cancel gesture cancels it.
    {A::waiting, "StartPushToTalk", kStartPtt, stopsWithCapture},
    {A::waiting, "StartHandsFree", kStartHf, stopsWithCapture},
    {A::waiting, "StopPushToTalk", kStopPtt, stopsWithCapture},
    {A::waiting, "StopHandsFree", kStopHf, stopsWithCapture},
    {A::waiting, "Cancel", kCancel, cancelsWaiting},
    {A::waiting, "IconCancel", kIconCancel, cancelsWaiting},
    {A::waiting, "MicTap", kMicTap, stopsWithCapture},
    // Waiting once stopped: a start press taps the card; the stop is kept for the replay; a cancel gesture does
    // nothing.
    {A::waitingStopped, "StartPushToTalk", kStartPtt, tapWhileWaiting},
    {A::waitingStopped, "StartHandsFree", kStartHf, tapWhileWaiting},
    {A::waitingStopped, "StopPushToTalk", kStopPtt, stopsWithoutCapture},
    {A::waitingStopped, "StopHandsFree", kStopHf, stopsWithoutCapture},
    {A::waitingStopped, "Cancel", kCancel, nothing},
    {A::waitingStopped, "IconCancel", kIconCancel, cancelsWaitingStopped},
    {A::waitingStopped, "MicTap", kMicTap, tapWhileWaiting},
    // Retrying by itself: still live, the microphone still runs.
    {A::retrying, "StartPushToTalk", kStartPtt, nothing},
    {A::retrying, "StopPushToTalk", kStopPtt, stopsWithCapture},
    {A::retrying, "Cancel", kCancel, cancelsRetrying},
    // A failure card: the shortcut's gestures leave it alone; the icon's commands still act.
    {A::failureCard, "StartPushToTalk", kStartPtt, nothing},
    {A::failureCard, "StopPushToTalk", kStopPtt, nothing},
    {A::failureCard, "Cancel", kCancel, nothing},
    {A::failureCard, "IconCancel", kIconCancel, cancelsFailed},
    {A::failureCard, "IconStart", kIconStart, startsTheNextTake},
    // A final on its way into the field, the take done: a new take may start.
    {A::inserting, "StartPushToTalk", kStartPtt, startsTheNextTake},
    {A::inserting, "StopPushToTalk", kStopPtt, nothing},
    {A::inserting, "Cancel", kCancel, nothing},
    // Done.
    {A::done, "StartPushToTalk", kStartPtt, startsTheNextTake},
    {A::done, "StartHandsFree", kStartHf, startsTheNextTake},
    {A::done, "StopHandsFree", kStopHf, nothing},
    {A::done, "Cancel", kCancel, nothing},
    {A::done, "PasteLast", kPasteLast, nothing},
    {A::done, "IconCancel", kIconCancel, cancelsDone},
    {A::done, "MicTap", kMicTap, tapWhileWaiting},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(EveryState, TakeCoordinatorGestureTest, ::testing::ValuesIn(kGestureRows),
                         [](const ::testing::TestParamInfo<GestureRow>& info) {
                             return std::string(arrangedName(info.param.state)) + "_" + info.param.inputName;
                         });

::testing::AssertionResult sameEffects(const Effects& got, const Effects& expected) {
    if (got == expected) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got " << describe(got) << ", expected " << describe(expected);
}
// The effects, in order; the expected list may be braced.
#define EXPECT_EFFECTS(actual, ...) EXPECT_TRUE(sameEffects((actual), __VA_ARGS__))

// ---- The capture follows the take ----

// What is said while the first connection is made is held, and handed over once the start returns with the take
// live, or parked waiting for the service (the user still speaks); a start that returns with the take failed ends
// the capture.
TEST(TakeCoordinatorTest, TheCaptureIsReleasedWhenTheStartReturnsLiveOrWaitingAndEndedOtherwise) {
    enum class Outcome : std::uint8_t { live, failed, liveAfterTheReturn, failedAfterTheReturn, waiting };
    for (const Outcome outcome : {Outcome::live, Outcome::failed, Outcome::liveAfterTheReturn,
                                  Outcome::failedAfterTheReturn, Outcome::waiting}) {
        SCOPED_TRACE(static_cast<int>(outcome));
        Driver driver;
        EXPECT_EFFECTS(driver.feed(kStartPtt), startEffects(1));
        EXPECT_TRUE(driver.coordinator.starting());
        const auto connecting = C::stateChanged(TakeState::idle(), TakeState::connecting());
        const auto recording = C::stateChanged(TakeState::connecting(), TakeState::recording());
        const auto failed = C::stateChanged(TakeState::connecting(), TakeState::failed("refused"));
        const auto parked = C::stateChanged(TakeState::connecting(), TakeState::waiting("Connection lost"));
        switch (outcome) {
            case Outcome::live:
                driver.change(connecting);
                driver.change(recording);
                EXPECT_EFFECTS(driver.feed(I::StartReturned{1}), {kRefresh, E::CaptureRelease{1}});
                break;
            case Outcome::failed:
                // The failure's state change already ended the capture.
                driver.change(connecting);
                driver.change(failed);
                EXPECT_EFFECTS(driver.feed(I::StartReturned{1}), {kRefresh});
                break;
            case Outcome::liveAfterTheReturn:
                // The controller's changes may come after its return: the capture waits for the outcome.
                EXPECT_EFFECTS(driver.feed(I::StartReturned{1}), {kRefresh});
                EXPECT_EFFECTS(driver.change(connecting),
                               {bubble(BubbleInput::take(connecting)), E::NotifyTakeChange{connecting}, kRefresh});
                EXPECT_EFFECTS(driver.change(recording), {bubble(BubbleInput::take(recording)), E::CaptureRelease{1},
                                                          E::NotifyTakeChange{recording}, kRefresh});
                break;
            case Outcome::failedAfterTheReturn:
                EXPECT_EFFECTS(driver.feed(I::StartReturned{1}), {kRefresh});
                driver.change(connecting);
                EXPECT_EFFECTS(driver.change(failed),
                               {bubble(BubbleInput::take(failed)), E::CaptureStop{},
                                bubble(BubbleInput::captureEnded()), E::NotifyTakeChange{failed}, kRefresh});
                break;
            case Outcome::waiting:
                driver.change(connecting);
                EXPECT_EFFECTS(driver.change(parked),
                               {log("take: parked (" + TakeState::waiting("Connection lost").description() + ")"),
                                bubble(BubbleInput::take(parked)), E::NotifyTakeChange{parked}, kRefresh});
                EXPECT_EFFECTS(driver.feed(I::StartReturned{1}), {kRefresh, E::CaptureRelease{1}});
                EXPECT_TRUE(driver.coordinator.capturing());
                break;
        }
        EXPECT_FALSE(driver.coordinator.starting());
    }
}

// Discard-and-start-new while a start still waits: the first start's return must neither end the second's guard
// nor touch its capture; the second's return releases its own.
TEST(TakeCoordinatorTest, AnEarlierStartsReturnLeavesTheNewerTakeAlone) {
    Driver driver;
    driver.feed(kStartPtt);
    driver.move(TakeState::idle(), TakeState::connecting());
    driver.move(TakeState::connecting(), TakeState::waiting("busy"));
    EXPECT_EFFECTS(driver.feed(I::BubbleEffects{{BubbleEffect::DiscardAndStartNew{}}}),
                   {log("take: discarded for a new take"), E::DiscardTake{TakeOrigin::icon}});
    // The discard returned: the owner feeds the start it asked for.
    driver.move(TakeState::waiting("busy"), TakeState::idle());
    EXPECT_EFFECTS(driver.feed(kIconStart), startEffects(2));
    driver.move(TakeState::idle(), TakeState::connecting());
    EXPECT_EFFECTS(driver.feed(I::StartReturned{1}), {kRefresh});
    EXPECT_TRUE(driver.coordinator.starting());
    driver.move(TakeState::connecting(), TakeState::recording());
    EXPECT_EFFECTS(driver.feed(I::StartReturned{2}), {kRefresh, E::CaptureRelease{2}});
    EXPECT_FALSE(driver.coordinator.starting());
    EXPECT_TRUE(driver.coordinator.captureRunning());
}

// A stop drains the microphone and only then stops the take; a cancel drops it at once; a source that ends by
// itself stops a live take; a take that turns live with no capture (a replay after Retry) is stopped at once,
// and one whose keys came up while it waited is not stopped twice.
TEST(TakeCoordinatorTest, TheTakeStopsAfterWhatTheMicrophoneHeldAndNeverRecordsWithoutIt) {
    Driver driver;
    driver.live();
    EXPECT_EFFECTS(driver.feed(kStopPtt), stopEffects(1, true));
    EXPECT_TRUE(driver.coordinator.captureRunning()) << "running until drained";
    EXPECT_EFFECTS(driver.feed(I::CaptureDrained{1}), {E::StopTake{}});
    EXPECT_FALSE(driver.coordinator.captureRunning());

    Driver ended;
    ended.live();
    EXPECT_EFFECTS(ended.feed(I::CaptureFirstChunk{1}), {E::NotifyCaptureStarted{}});
    EXPECT_EFFECTS(ended.feed(I::CaptureSourceEnded{1}), {bubble(BubbleInput::captureEnded()), E::StopTake{}});
    EXPECT_EFFECTS(ended.feed(I::CaptureSourceEnded{1}), {});

    Driver failed;
    failed.feed(kStartPtt);
    EXPECT_EFFECTS(failed.feed(I::CaptureStartFailed{1}), {bubble(BubbleInput::captureEnded())});
    const auto connecting = C::stateChanged(TakeState::idle(), TakeState::connecting());
    EXPECT_EFFECTS(failed.change(connecting),
                   {bubble(BubbleInput::take(connecting)), E::StopTake{}, E::NotifyTakeChange{connecting}, kRefresh});

    // A replay after Retry: a take the user stopped while it waited is not stopped twice; one that failed with its
    // audio kept (its capture ended with the failure) is stopped at once; one parked while the user still spoke
    // goes on recording from its running microphone.
    enum class Replay : std::uint8_t { stoppedWhileWaiting, failedKeepingAudio, parkedStillSpeaking };
    for (const Replay replayOf :
         {Replay::stoppedWhileWaiting, Replay::failedKeepingAudio, Replay::parkedStillSpeaking}) {
        SCOPED_TRACE(static_cast<int>(replayOf));
        Driver replay;
        replay.live();
        TakeState before = TakeState::waiting("Connection lost");
        if (replayOf == Replay::failedKeepingAudio) {
            before = TakeState::failed("Server error: internal (1011)");
            const auto failed = C::stateChanged(TakeState::recording(), before);
            EXPECT_EFFECTS(replay.change(failed),
                           {bubble(BubbleInput::take(failed)), E::CaptureStop{}, bubble(BubbleInput::captureEnded()),
                            E::NotifyTakeChange{failed}, kRefresh});
        } else {
            const auto parked = C::stateChanged(TakeState::recording(), before);
            EXPECT_EFFECTS(replay.change(parked),
                           {log("take: parked (" + before.description() + ")"), bubble(BubbleInput::take(parked)),
                            E::NotifyTakeChange{parked}, kRefresh});
            EXPECT_TRUE(replay.coordinator.captureRunning()) << "the microphone goes on while the take waits";
        }
        if (replayOf == Replay::stoppedWhileWaiting) {
            EXPECT_EFFECTS(replay.feed(kStopPtt), stopEffects(1, true));
            EXPECT_EFFECTS(replay.feed(I::CaptureDrained{1}), {E::StopTake{}});
        }
        EXPECT_EFFECTS(replay.feed(I::BubbleEffects{{BubbleEffect::Retry{}}}),
                       {log("take: retry asked"), E::RetryTake{}});
        const auto relive = C::stateChanged(before, TakeState::connecting());
        Effects expected = {bubble(BubbleInput::take(relive))};
        if (replayOf == Replay::failedKeepingAudio) {
            expected.emplace_back(E::StopTake{});
        }
        expected.emplace_back(E::NotifyTakeChange{relive});
        expected.push_back(kRefresh);
        EXPECT_EFFECTS(replay.change(relive), expected);
        EXPECT_EQ(replay.coordinator.captureRunning(), replayOf == Replay::parkedStillSpeaking);
    }
}

// A take the service ended while it was still live (a normal close before the stop) closes the microphone with
// its end, and its empty completion tells the bubble there was no text: nothing is left saying "speak now".
TEST(TakeCoordinatorTest, ATakeEndedWhileLiveClosesTheMicrophoneAndShowsItsEnd) {
    Driver driver;
    driver.live();
    const auto empty = C::completed("");
    EXPECT_EFFECTS(driver.change(empty, {false, "voiced=0/50"}, "id-1"),
                   {log("speech: voiced=0/50"), E::ParaFinal{false}, bubble(BubbleInput::uncertain({})),
                    bubble(BubbleInput::take(empty)), E::NotifyTakeChange{empty}, kRefresh});
    const auto done = C::stateChanged(TakeState::recording(), TakeState::done());
    EXPECT_EFFECTS(driver.change(done), {bubble(BubbleInput::take(done)), E::CaptureStop{},
                                         bubble(BubbleInput::captureEnded()), E::NotifyTakeChange{done}, kRefresh});
    EXPECT_FALSE(driver.coordinator.capturing());
}

// ---- The speech gate ----

// A final from a take in which no speech was heard is dropped with its line (the level summary and the final's
// length, never its text) and nothing else; with speech it is routed; the self-test's audio skips the gate; an
// empty final is never judged.
TEST(TakeCoordinatorTest, AFinalWithoutSpeechIsDroppedUnlessTheAudioIsTheTestsOwn) {
    using Gate = TakeCoordinator::SpeechGate;
    struct Row {
        const char* name;
        Gate speechGate;
        bool heard;
        std::string text;
        bool dropped;
    };
    const std::vector<Row> rows = {
        {"silence", Gate::applied, false, " secret words ", true},
        {"speech", Gate::applied, true, " secret words ", false},
        {"silence with test audio", Gate::skipped, false, " secret words ", false},
        {"silence, empty final", Gate::applied, false, "  ", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Driver driver(row.speechGate);
        driver.stopped();
        const auto completed = C::completed(row.text);
        const Effects effects = driver.change(completed, SpeechVerdict{row.heard, "voiced=0/50 floor=-90dB"}, "id-1");
        if (row.dropped) {
            EXPECT_EFFECTS(effects, {log("final " + kArrow + " dropped, no speech (voiced=0/50 floor=-90dB, u16=14)"),
                                     bubble(BubbleInput::take(C::completed("")))});
            continue;
        }
        Effects expected = {log("speech: voiced=0/50 floor=-90dB"), E::ParaFinal{false}};
        if (row.text == " secret words ") {
            expected.emplace_back(E::AddEntry{"secret words", std::string("Editor"), 0, {}, E::AddEntry::When::now});
            expected.push_back(log("final " + kArrow + " bubble (phase 1)"));
        }
        expected.push_back(bubble(BubbleInput::uncertain({})));
        expected.push_back(bubble(BubbleInput::take(completed)));
        expected.emplace_back(E::NotifyTakeChange{completed});
        expected.push_back(kRefresh);
        EXPECT_EFFECTS(effects, expected);
    }
}

// ---- The start focus ----

// Read at the start when the keys are up; after their release when they are down (a release that belongs to an
// earlier take reads nothing); on the final when the final comes first, the final's route waiting for it. The
// Chromium primer runs with the read when the field insertion may be used.
TEST(TakeCoordinatorTest, TheStartFocusIsReadOnceTheKeysAreUpOrWhenTheFinalComesFirst) {
    Driver up;
    EXPECT_EFFECTS(up.feed(kStartPtt), startEffects(1));
    EXPECT_EFFECTS(up.feed(I::StartFocusRead{1, 5, std::string("Editor")}), {});
    up.facts.insertIntoFocusedField = true;
    up.facts.accessibilityTrusted = true;
    EXPECT_EFFECTS(up.feed(I::StartFocusRead{1, 5, std::string("Editor")}), {E::PrimeChromium{}});

    Driver down;
    down.facts.shortcutKeysDown = true;
    EXPECT_EFFECTS(down.feed(kStartHf),
                   {E::CheckApi{}, E::WaitForStartKeys{1, TakeCoordinator::startFocusPollMs}, E::ParaTakeStarted{},
                    E::CaptureStart{1}, bubble(BubbleInput::takeStarted(BubbleInput::Capture::running)),
                    E::StartTake{1, kLangs}});
    EXPECT_EFFECTS(down.feed(I::StartKeysReleased{0}), {});
    EXPECT_EFFECTS(down.feed(I::StartKeysReleased{1}), {E::ReadStartFocus{1}});
    EXPECT_EFFECTS(down.feed(I::StartKeysReleased{1}), {}) << "read once per take";

    // A short take: the final comes while the start press is still down.
    Driver first;
    first.facts.shortcutKeysDown = true;
    first.feed(kStartPtt);
    first.move(TakeState::idle(), TakeState::recording());
    first.feed(I::StartReturned{1});
    first.feed(kStopPtt);
    first.feed(I::CaptureDrained{1});
    const auto completed = C::completed("words");
    EXPECT_EFFECTS(first.change(completed, {true, "v"}, "id-1"),
                   {log("speech: v"), E::ParaFinal{false}, E::ReadStartFocus{1}, bubble(BubbleInput::uncertain({})),
                    bubble(BubbleInput::take(completed))});
    EXPECT_EFFECTS(first.feed(I::StartFocusRead{1, 9, std::string("Terminal")}),
                   {E::AddEntry{"words", std::string("Terminal"), 0, {}, E::AddEntry::When::now},
                    log("final " + kArrow + " bubble (phase 1)"), E::NotifyTakeChange{completed}, kRefresh});
    EXPECT_EFFECTS(first.feed(I::StartKeysReleased{1}), {});
}

// ---- The final's routes ----

// The hub is offered the final first; what it takes is logged with the take id and the final's length in
// graphemes; what it declines, or any final without a hub, goes to the field when insertion is asked for and may be
// used, else stays in the bubble with a line saying why. An empty final goes nowhere. The route decided with the
// final comes before the bubble's showing of it, so an insertion starts before the GUI thread draws.
TEST(TakeCoordinatorTest, AFinalGoesToTheHubThenTheFieldThenTheBubble) {
    struct Row {
        const char* name;
        bool hub;
        std::optional<bool> hubAccepts;
        bool insert;
        bool trusted;
        std::string text;
        std::vector<CoordinatorEffect> route;
    };
    const std::vector<std::vector<std::int64_t>> spans{{0, 5}};
    const auto entryNow = E::AddEntry{"first words", std::string("Editor"), 250, spans, E::AddEntry::When::now};
    const auto entryHeld = E::AddEntry{"first words", std::string("Editor"), 250, spans, E::AddEntry::When::held};
    const auto insert = E::InsertIntoField{"id-1", "first words", spans, TakeOrigin::shortcut, 77};
    const std::vector<Row> rows = {
        {"hub takes it", true, true, true, true, "first words", {entryNow, log("final " + kArrow + " hub (id-1, 11)")}},
        {"hub declines, field", true, false, true, true, "first words", {insert, entryHeld}},
        {"hub declines, bubble",
         true,
         false,
         false,
         true,
         "first words",
         {entryNow, log("final " + kArrow + " bubble (phase 1)")}},
        {"field", false, std::nullopt, true, true, "first words", {insert, entryHeld}},
        {"bubble by choice",
         false,
         std::nullopt,
         false,
         true,
         "first words",
         {entryNow, log("final " + kArrow + " bubble (phase 1)")}},
        {"bubble without accessibility",
         false,
         std::nullopt,
         true,
         false,
         "first words",
         {entryNow, log("final " + kArrow + " bubble (phase 2, no Accessibility grant)")}},
        {"empty final", true, std::nullopt, true, true, " ", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Driver driver;
        driver.facts.hubPresent = row.hub;
        driver.facts.insertIntoFocusedField = row.insert;
        driver.facts.accessibilityTrusted = row.trusted;
        driver.stopped();
        driver.nowNs += 250 * kMs;
        const auto completed = C::completed(row.text, spans);
        Effects effects = driver.change(completed, {true, "v"}, "id-1");
        const Effects head = {log("speech: v"), E::ParaFinal{false}};
        const Effects shown = {bubble(BubbleInput::uncertain(spans)), bubble(BubbleInput::take(completed))};
        ASSERT_GE(effects.size(), head.size());
        EXPECT_EQ(Effects(effects.begin(), effects.begin() + 2), head);
        effects.erase(effects.begin(), effects.begin() + 2);
        Effects expected;
        if (row.hubAccepts) {
            expected = {E::OfferToHub{"id-1", row.text, spans}};
            expected.insert(expected.end(), shown.begin(), shown.end());
            EXPECT_EFFECTS(effects, expected);
            effects = driver.feed(I::HubOffered{"id-1", *row.hubAccepts});
            expected.clear();
        }
        expected.insert(expected.end(), row.route.begin(), row.route.end());
        if (!row.hubAccepts) {
            expected.insert(expected.end(), shown.begin(), shown.end());
        }
        expected.emplace_back(E::NotifyTakeChange{completed});
        expected.push_back(kRefresh);
        EXPECT_EFFECTS(effects, expected);
    }
}

// A final on its way into the field holds its log entry until it is in, never the views (the insertion runs off
// the GUI thread). Only the take the bubble still shows is marked; a final whose paragraphs are awaited refreshes
// the views at once too.
TEST(TakeCoordinatorTest, AFieldInsertionWritesItsEntryAfterItAndMarksOnlyTheShownTake) {
    Driver driver;
    driver.facts.insertIntoFocusedField = true;
    driver.facts.accessibilityTrusted = true;
    driver.stopped();
    driver.nowNs += 300 * kMs;
    driver.change(C::completed("words"), {true, "v"}, "id-1");
    const auto done = C::stateChanged(TakeState::stopping(), TakeState::done());
    EXPECT_EFFECTS(driver.change(done),
                   {bubble(BubbleInput::take(done)), E::CaptureStop{}, E::NotifyTakeChange{done}, kRefresh})
        << "the refresh does not wait for the insertion";
    EXPECT_TRUE(driver.coordinator.showsTake("id-1"));
    EXPECT_EFFECTS(driver.feed(I::InsertionFinished{"id-1", InsertOutcome::paste(),
                                                    FocusRouting::BlindPaste::notChromiumFamily, false}),
                   {bubble(BubbleInput::inserted(300)), E::WriteHeldEntry{}, kRefresh});

    // A later take's final replaced the one in flight: its insertion's end leaves the bubble alone.
    Driver later;
    later.facts.insertIntoFocusedField = true;
    later.facts.accessibilityTrusted = true;
    later.stopped();
    later.change(C::completed("words"), {true, "v"}, "id-1");
    later.move(TakeState::stopping(), TakeState::done());
    later.feed(kStartPtt);
    EXPECT_FALSE(later.coordinator.showsTake("id-1"));
    EXPECT_EFFECTS(
        later.feed(I::InsertionFinished{"id-1", InsertOutcome::paste(), FocusRouting::BlindPaste::paste, false}),
        {E::WriteHeldEntry{}});

    Driver paragraphs;
    paragraphs.facts.insertIntoFocusedField = true;
    paragraphs.facts.accessibilityTrusted = true;
    paragraphs.stopped();
    const auto awaited = C::completed("words", {}, C::Paragraphs::awaited);
    const Effects effects = paragraphs.change(awaited, {true, "v"}, "id-1");
    ASSERT_GE(effects.size(), 2U);
    EXPECT_EQ(effects[1], E(E::ParaFinal{true}));
    EXPECT_EQ(effects.back(), kRefresh);
    EXPECT_EQ(effects[effects.size() - 2], E(E::NotifyTakeChange{awaited}));
}

// A final whose insertion began is not called off by the next take's start (its run goes on: see AppModel), and
// its text is never left only in the history: one that did not get in while the bubble moved on to the next take
// goes on the clipboard; one the bubble still shows stays there.
TEST(TakeCoordinatorTest, AFinalInsertedAcrossTheNextTakesStartIsNeverLeftOnlyInTheHistory) {
    struct Row {
        const char* name;
        bool nextTakeStarted;
        std::optional<InsertOutcome> outcome;
        Effects expected;
    };
    const Effects toClipboard = {E::CopyText{"some words"},
                                 log("final " + kArrow + " clipboard (take-id, bubble moved on)"), E::WriteHeldEntry{}};
    const std::vector<Row> rows = {
        {"inserted after the next start", true, InsertOutcome::paste(), {E::WriteHeldEntry{}}},
        {"routed nowhere after the next start", true, std::nullopt, toClipboard},
        {"refused after the next start", true, InsertOutcome::refused(InsertOutcome::RefusedReason::focusMoved),
         toClipboard},
        {"routed nowhere, still shown", false, std::nullopt, {E::WriteHeldEntry{}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Driver driver;
        arrange(driver, Arranged::inserting);
        if (row.nextTakeStarted) {
            EXPECT_EFFECTS(driver.feed(kStartPtt), startEffects(2));
        }
        EXPECT_EFFECTS(driver.feed(I::InsertionFinished{"take-id", row.outcome,
                                                        FocusRouting::BlindPaste::notChromiumFamily, false}),
                       row.expected);
        EXPECT_EFFECTS(driver.feed(I::InsertionFinished{"take-id", row.outcome,
                                                        FocusRouting::BlindPaste::notChromiumFamily, false}),
                       {})
            << "told once";
    }
}

// A final that comes back while the shortcut is down reaches the bubble and the dictation log at once, the field
// only once the keys are up; the wait's line counts from the moment the keys were found down.
TEST(TakeCoordinatorTest, OnlyTheFieldWaitsForTheShortcutsRelease) {
    Driver driver;
    driver.facts.insertIntoFocusedField = true;
    driver.facts.accessibilityTrusted = true;
    driver.stopped();
    driver.facts.shortcutKeysDown = true;
    const auto completed = C::completed("secret words");
    Effects effects = driver.change(completed, {true, "v"}, "id-1");
    effects.erase(effects.begin(), effects.begin() + 2);
    EXPECT_EFFECTS(effects, {E::AddEntry{"secret words", std::string("Editor"), 0, {}, E::AddEntry::When::now},
                             E::WaitForFieldKeys{"id-1"}, bubble(BubbleInput::uncertain({})),
                             bubble(BubbleInput::take(completed)), E::NotifyTakeChange{completed}, kRefresh});
    driver.nowNs += 120 * kMs;
    driver.facts.shortcutKeysDown = false;
    EXPECT_EFFECTS(driver.feed(I::FieldKeysReleased{"id-0", true}), {});
    EXPECT_EFFECTS(
        driver.feed(I::FieldKeysReleased{"id-1", true}),
        {log("keys released after 120 ms"), E::InsertIntoField{"id-1", "secret words", {}, TakeOrigin::shortcut, 77}});
    EXPECT_EFFECTS(
        driver.feed(I::InsertionFinished{"id-1", InsertOutcome::paste(), FocusRouting::BlindPaste::paste, false}),
        {bubble(BubbleInput::pasted()), kRefresh});
}

// ---- Hub answers ----

// An editor's Done or CloseBubble marks the bubble inserted, with the final's latency, only for the take the bubble
// shows: a late answer about an earlier take leaves a newer final alone.
TEST(TakeCoordinatorTest, OnlyTheShownTakesHubAnswerMarksTheBubble) {
    Driver driver;
    driver.facts.hubPresent = true;
    driver.stopped();
    driver.nowNs += 40 * kMs;
    driver.change(C::completed("first words"), {true, "v"}, "first");
    driver.feed(I::HubOffered{"first", true});
    driver.move(TakeState::stopping(), TakeState::done());
    driver.stopped();
    driver.nowNs += 60 * kMs;
    driver.change(C::completed("second words"), {true, "v"}, "second");
    driver.feed(I::HubOffered{"second", true});
    EXPECT_EFFECTS(driver.feed(I::HubOffered{"second", true}), {}) << "answered once";

    EXPECT_EFFECTS(driver.feed(I::HubAnswer{HubEffect::done("first")}), {});
    EXPECT_EFFECTS(driver.feed(I::HubAnswer{HubEffect::showBubble("second")}), {});
    EXPECT_EFFECTS(driver.feed(I::HubAnswer{HubEffect::done("second")}), {bubble(BubbleInput::inserted(60))});
    EXPECT_EFFECTS(driver.feed(I::HubAnswer{HubEffect::closeBubble("second")}), {bubble(BubbleInput::inserted(60))});
}

// ---- Log lines ----

// A take that fails, retries by itself or parks says so once per entry into that state, on the service's codes and
// the product's texts only; a failure whose cause the controller's reporter already logged gets no second line.
TEST(TakeCoordinatorTest, TakeChangesLeaveOneLineEach) {
    Driver driver;
    const std::vector<std::pair<TakeState, TakeState>> moves{
        {TakeState::connecting(), TakeState::retryingOffline(764)},
        {TakeState::retryingOffline(764), TakeState::retryingOffline(764)},
        {TakeState::retryingOffline(764), TakeState::connecting()},
        {TakeState::connecting(), TakeState::retryingBusy(2000)},
        {TakeState::retryingBusy(2000), TakeState::waiting("Connection lost")},
        {TakeState::waiting("Connection lost"), TakeState::waiting("Connection lost")},
    };
    std::vector<std::string> lines;
    auto collect = [&lines](const Effects& effects) {
        for (const auto& effect : effects) {
            if (const auto* line = effect.as<E::Log>()) {
                lines.push_back(line->line);
            }
        }
    };
    for (const auto& [from, to] : moves) {
        collect(driver.move(from, to));
    }
    const auto failed =
        C::failed("Server error: engine_error - the engine\nstopped", C::Retry::allowed, std::string("engine_error"));
    collect(driver.change(failed));
    I::TakeChanged logged{
        C::failed("Protocol error: bad_start (1008)", C::Retry::refused, std::string("bad_start")), {}, {}, true};
    collect(driver.feed(logged));
    collect(driver.change(C::failed("gone")));
    // An empty answer to speech, its audio kept for Retry, is a failure like any other.
    collect(driver.change(C::failed("No text came back \u2014 Retry", C::Retry::allowed)));
    collect(driver.feed(I::BubbleEffects{{BubbleEffect::Retry{}, BubbleEffect::Discard{}}}));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "take: retrying (" + TakeState::retryingOffline(764).description() + ")",
                         "take: retrying (" + TakeState::retryingBusy(2000).description() + ")",
                         "take: parked (" + TakeState::waiting("Connection lost").description() + ")",
                         // The sink keeps a line on one line.
                         "take: failed (code=engine_error, retry allowed): Server error: engine_error - the "
                         "engine\nstopped",
                         "take: failed (code=none, retry refused): gone",
                         "take: failed (code=none, retry allowed): No text came back \u2014 Retry",
                         "take: retry asked",
                         "take: discarded",
                     }));
}

// An outdated client's failure records the service's notice (or the default one); the bubble's update button
// opens the notice's address, or the default one; the cap is told to the bubble once; a start is refused while
// the notice stands.
TEST(TakeCoordinatorTest, TheServicesNoticeGatesStartsAndOpensItsAddress) {
    Driver driver;
    const auto outdated = C::failed("client_outdated", C::Retry::refused, std::string("client_outdated"));
    const Effects effects = driver.change(outdated);
    ASSERT_FALSE(effects.empty());
    EXPECT_EQ(effects[1], E(E::SetApiOutdated{ApiCompat::defaultOutdatedInfo()}));

    driver.facts.apiOutdated = ApiInfo(9, std::string("https://example.org/update"), std::nullopt);
    EXPECT_EFFECTS(driver.feed(I::BubbleEffects{{BubbleEffect::OpenUpdateURL{}}}),
                   {E::OpenUrl{"https://example.org/update"}});
    Effects refused = {kRefresh};
    if (const auto event = ApiGate::bubbleEvent(driver.facts.apiOutdated)) {
        refused.insert(refused.begin(), bubble(*event));
    }
    EXPECT_EFFECTS(driver.feed(kStartPtt), refused);
    EXPECT_FALSE(driver.coordinator.starting());
    driver.facts.apiOutdated.reset();
    EXPECT_EFFECTS(driver.feed(I::BubbleEffects{{BubbleEffect::OpenUpdateURL{}}}),
                   {E::OpenUrl{ApiCompat::defaultUpdateURL()}});

    EXPECT_EFFECTS(driver.change(C::capReached()),
                   {bubble(BubbleInput::capReached()), E::NotifyTakeChange{C::capReached()}, kRefresh});
    driver.facts.bubble.capReached = true;
    EXPECT_EFFECTS(driver.change(C::capReached()), {E::NotifyTakeChange{C::capReached()}, kRefresh});
}

// ---- Controller life ----

// Settings that change the server or the retention replace the controller at the next start, before anything of
// the take; deleting every recording gives the live controller the retention, so the next start keeps it.
TEST(TakeCoordinatorTest, AStartWithOtherSettingsReplacesTheControllerFirst) {
    Driver driver;
    driver.facts.retention = RetentionPolicy::untilDeleted;
    Effects effects = driver.feed(kStartPtt);
    ASSERT_GE(effects.size(), 2U);
    EXPECT_EQ(effects[1], E(E::ReplaceController{kServer, RetentionPolicy::untilDeleted}));
    effects.erase(effects.begin() + 1);
    EXPECT_EFFECTS(effects, startEffects(1));

    Driver purge;
    purge.facts.retention = RetentionPolicy::untilDeleted;
    EXPECT_EFFECTS(purge.feed(I::DeleteAllRecordings{}), {E::PurgeRecordings{RetentionPolicy::untilDeleted}});
    EXPECT_EFFECTS(purge.feed(kStartPtt), startEffects(1));
    purge.facts.server = *Url::parse("ws://127.0.0.1:2");
    purge.feed(I::StartReturned{1});
    effects = purge.feed(kIconStart);
    ASSERT_GE(effects.size(), 2U);
    EXPECT_EQ(effects[1], E(E::ReplaceController{purge.facts.server, RetentionPolicy::untilDeleted}));
}

// Shutting down writes a held entry, ends the capture and the tick, then every controller.
TEST(TakeCoordinatorTest, ShutdownSavesTheHeldEntryAndEndsEverything) {
    Driver driver;
    driver.feed(I::Begin{});
    driver.facts.insertIntoFocusedField = true;
    driver.facts.accessibilityTrusted = true;
    driver.stopped();
    driver.change(C::completed("words"), {true, "v"}, "id-1");
    driver.facts.bubble.hidesByItself = true;
    driver.feed(I::Refresh{});
    EXPECT_TRUE(driver.coordinator.ticking());
    EXPECT_EFFECTS(driver.feed(I::Shutdown{}),
                   {E::WriteHeldEntry{}, E::CaptureStop{}, E::StopTick{}, E::ShutdownControllers{}});
}

// ---- The tick and the header, under virtual time ----

// The 0.1 s tick runs only while something on screen moves with time; otherwise the program sleeps.
TEST(TakeCoordinatorTickTest, TheTickRunsWhileATakeIsLiveOrTheBubbleHidesOrCountsDownByItself) {
    using Bubble = CoordinatorFacts::Bubble;
    struct Row {
        const char* name;
        TakeState take;
        Bubble bubble;
        bool ticks;
    };
    const Bubble still{};
    const Bubble hides{false, true, false, false};
    const Bubble countsDown{false, false, true, false};
    const Bubble final{true, false, false, false};
    const std::vector<Row> rows = {
        {"idle", TakeState::idle(), still, false},
        {"connecting", TakeState::connecting(), still, true},
        {"queued", TakeState::queued(2, 1), still, true},
        {"recording", TakeState::recording(), still, true},
        {"retrying behind the live bubble", TakeState::retryingBusy(2700), still, true},
        {"retry card", TakeState::retryingUnavailable(4000), countsDown, true},
        {"retry card of a take no longer live", TakeState::done(), countsDown, true},
        {"finishing", TakeState::stopping(), still, false},
        {"final waiting for a click", TakeState::done(), final, false},
        {"copied, inserted or no text", TakeState::done(), hides, true},
        {"waiting card", TakeState::waiting("Server busy"), still, false},
        {"failed card", TakeState::failed("gone"), still, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(TakeCoordinator::needsTick(TakeCoordinator::isLive(row.take), row.bubble), row.ticks) << row.name;
    }
}

// When the next tick is due in each state: the next whole second of the live take's elapsed time (the only thing
// that moves while recording), the fade's step while the bubble hides itself, whichever comes first when both
// show; never while nothing moves.
TEST(TakeCoordinatorTickTest, TheNextTickIsDueWhenWhatIsShownCanNextChange) {
    using Bubble = CoordinatorFacts::Bubble;
    constexpr std::uint64_t kSecond = TakeCoordinator::secondTickNs;
    constexpr std::uint64_t kFade = TakeCoordinator::fadeTickNs;
    struct Row {
        const char* name;
        TakeState take;
        Bubble bubble;
        std::optional<std::uint64_t> liveSinceNs;
        std::uint64_t nowNs;
        std::optional<std::uint64_t> dueNs;
    };
    const Bubble still{};
    const Bubble hides{false, true, false, false};
    const Bubble countsDown{false, false, true, false};
    const Bubble final{true, false, false, false};
    const Bubble capped{false, false, false, true};
    constexpr std::uint64_t kSince = 7 * kSecond + 300 * kMs;
    const std::vector<Row> rows = {
        {"idle", TakeState::idle(), still, std::nullopt, kSince, std::nullopt},
        {"connecting, at the capture's start", TakeState::connecting(), still, kSince, kSince, kSince + kSecond},
        {"recording, mid-second", TakeState::recording(), still, kSince, kSince + 2'250 * kMs, kSince + 3 * kSecond},
        {"recording, one nanosecond before a second", TakeState::recording(), still, kSince, kSince + kSecond - 1,
         kSince + kSecond},
        {"recording, on a whole second: the next one", TakeState::recording(), still, kSince, kSince + 4 * kSecond,
         kSince + 5 * kSecond},
        {"queued", TakeState::queued(2, 1), still, kSince, kSince + 500 * kMs, kSince + kSecond},
        {"retrying behind the live bubble", TakeState::retryingBusy(2700), still, kSince, kSince + 61 * kSecond,
         kSince + 62 * kSecond},
        {"live with no capture start yet: a second on", TakeState::recording(), still, std::nullopt, kSince,
         kSince + kSecond},
        {"live, the cap's text shown", TakeState::recording(), capped, kSince, kSince + 600 * kSecond, std::nullopt},
        {"retry card of a live take", TakeState::retryingUnavailable(4000), countsDown, kSince, kSince + 9'999 * kMs,
         kSince + 10 * kSecond},
        {"retry card of a take no longer live", TakeState::done(), countsDown, kSince, kSince + 20 * kMs,
         kSince + 20 * kMs + kSecond},
        {"finishing", TakeState::stopping(), still, kSince, kSince + 3 * kSecond, std::nullopt},
        {"final waiting for a click", TakeState::done(), final, kSince, kSince + 3 * kSecond, std::nullopt},
        {"copied, inserted or no text", TakeState::done(), hides, kSince, kSince + 3'010 * kMs,
         kSince + 3'010 * kMs + kFade},
        {"a new take over the fading bubble: the fade's step first", TakeState::recording(), hides, kSince,
         kSince + 500 * kMs, kSince + 500 * kMs + kFade},
        {"a new take over the fading bubble: the second first", TakeState::recording(), hides, kSince,
         kSince + 950 * kMs, kSince + kSecond},
        {"waiting card", TakeState::waiting("Server busy"), still, kSince, kSince + kSecond, std::nullopt},
        {"failed card", TakeState::failed("gone"), still, kSince, kSince + kSecond, std::nullopt},
    };
    for (const Row& row : rows) {
        const bool live = TakeCoordinator::isLive(row.take);
        EXPECT_EQ(TakeCoordinator::nextTickNs(live, row.liveSinceNs, row.bubble, row.nowNs), row.dueNs) << row.name;
        EXPECT_EQ(TakeCoordinator::needsTick(live, row.bubble), row.dueNs.has_value()) << row.name;
    }
}

// The header's elapsed time under virtual time, the coordinator's owner played by the test: each tick comes at the
// moment asked for, and the label turns to the next second exactly then, never a nanosecond before. Refreshes in
// between (text updates) show the same second and leave the tick asked for alone, so a take of five seconds costs
// five ticks.
TEST(TakeCoordinatorTickTest, TheElapsedTimeTurnsExactlyAtEachWholeSecond) {
    constexpr std::uint64_t kSecond = TakeCoordinator::secondTickNs;
    const auto headerLeft = [](const Effects& effects) -> std::string {
        for (const E& effect : effects) {
            if (const auto* header = effect.as<E::SetHeader>()) {
                return header->left;
            }
        }
        return "(none)";
    };
    const auto tickAsked = [](const Effects& effects) -> std::optional<std::uint64_t> {
        for (const E& effect : effects) {
            if (const auto* tick = effect.as<E::RunTick>()) {
                return tick->dueNs;
            }
        }
        return std::nullopt;
    };
    Driver driver;
    driver.feed(I::Begin{});
    driver.nowNs = 5 * kSecond + 123 * kMs;
    const std::uint64_t startNs = driver.nowNs;
    driver.live();
    Effects refreshed = driver.feed(I::Refresh{});
    EXPECT_EQ(headerLeft(refreshed), "0:00");
    ASSERT_EQ(tickAsked(refreshed), std::optional<std::uint64_t>(startNs + kSecond));

    int ticks = 0;
    for (std::uint64_t second = 1; second <= 5; ++second) {
        const std::uint64_t dueNs = startNs + second * kSecond;
        ASSERT_EQ(driver.coordinator.tickDueNs(), std::optional<std::uint64_t>(dueNs)) << second;
        driver.nowNs = dueNs - kSecond / 2;
        refreshed = driver.feed(I::Refresh{});
        EXPECT_EQ(tickAsked(refreshed), std::nullopt) << "mid-second: the tick asked for stays, " << second;
        driver.nowNs = dueNs - 1;
        EXPECT_EQ(headerLeft(driver.feed(I::Refresh{})), "0:0" + std::to_string(second - 1)) << second;

        driver.nowNs = dueNs;
        EXPECT_EFFECTS(driver.feed(I::Tick{}), {kRefresh});
        ++ticks;
        refreshed = driver.feed(I::Refresh{});
        EXPECT_EQ(headerLeft(refreshed), "0:0" + std::to_string(second)) << second;
        EXPECT_EQ(tickAsked(refreshed), std::optional<std::uint64_t>(dueNs + kSecond)) << second;
    }
    EXPECT_EQ(ticks, 5);

    // A tick that comes late still shows the time it comes at, and asks for the second after it.
    driver.nowNs = startNs + 6 * kSecond + 400 * kMs;
    driver.feed(I::Tick{});
    refreshed = driver.feed(I::Refresh{});
    EXPECT_EQ(headerLeft(refreshed), "0:06");
    EXPECT_EQ(tickAsked(refreshed), std::optional<std::uint64_t>(startNs + 7 * kSecond));
}

// While the bubble fades, the tick keeps its 0.1 s step however often other refreshes come: one asked for is not
// put off by the next refresh.
TEST(TakeCoordinatorTickTest, TheFadesStepIsNotPutOffByRefreshes) {
    Driver driver;
    driver.feed(I::Begin{});
    driver.facts.bubble.hidesByItself = true;
    const std::uint64_t startNs = driver.nowNs;
    EXPECT_EQ(driver.feed(I::Refresh{}).back(), E(E::RunTick{startNs + TakeCoordinator::fadeTickNs}));
    for (std::uint64_t ms = 10; ms < 100; ms += 30) {
        driver.nowNs = startNs + ms * kMs;
        EXPECT_EQ(driver.feed(I::Refresh{}).back(), E(E::NotifyChanged{})) << ms;
    }
    driver.nowNs = startNs + TakeCoordinator::fadeTickNs;
    EXPECT_EFFECTS(driver.feed(I::Tick{}), {bubble(BubbleInput::tick()), kRefresh});
    EXPECT_EQ(driver.feed(I::Refresh{}).back(), E(E::RunTick{startNs + 2 * TakeCoordinator::fadeTickNs}));
}

// The tick follows the take and the bubble: off before begin() and at rest, on while recording, off while a final
// waits for its click, on while the copied bubble hides itself (each tick tells it the time), off once it is gone.
// The header counts the live take's time and then shows the capture's length and the final's latency.
TEST(TakeCoordinatorTickTest, TheTickAndTheHeaderFollowTheTakeUnderVirtualTime) {
    Driver driver;
    driver.feed(kStartPtt);
    EXPECT_FALSE(driver.coordinator.ticking()) << "not before begin()";
    EXPECT_EQ(driver.feed(I::Begin{}).back(), E(E::NotifyChanged{})) << "at rest: no tick";
    driver.move(TakeState::idle(), TakeState::connecting());
    driver.move(TakeState::connecting(), TakeState::recording());
    driver.feed(I::StartReturned{1});
    EXPECT_FALSE(driver.coordinator.ticking()) << "the refresh is asked for, not made";
    Effects refreshed = driver.feed(I::Refresh{});
    EXPECT_EQ(refreshed.back(), E(E::RunTick{driver.nowNs + TakeCoordinator::secondTickNs}));
    EXPECT_EQ(refreshed[1], E(E::SetStatus{true}));

    driver.nowNs += 2'500 * kMs;
    EXPECT_EQ(driver.coordinator.headerFacts({}, driver.nowNs).liveElapsedMs, std::optional<std::uint64_t>(2'500));
    driver.feed(kStopPtt);
    driver.feed(I::CaptureDrained{1});
    driver.move(TakeState::recording(), TakeState::stopping());
    driver.nowNs += 400 * kMs;
    driver.change(C::completed("some words"), {true, "v"}, "id-1");
    driver.move(TakeState::stopping(), TakeState::done());
    driver.facts.bubble = {true, false, false, false};
    refreshed = driver.feed(I::Refresh{});
    EXPECT_EQ(refreshed.back(), E(E::StopTick{})) << "a final waiting for its click";
    const BubbleHeader::Facts header = driver.coordinator.headerFacts(driver.facts.bubble, driver.nowNs);
    EXPECT_EQ(header.liveElapsedMs, std::nullopt);
    EXPECT_EQ(header.captureDurationMs, 2'500U);
    EXPECT_EQ(header.finalLatencyMs, std::optional<std::uint64_t>(400));
    EXPECT_EQ(refreshed.front(), E(E::SetHeader{BubbleHeader::texts(header).left, BubbleHeader::texts(header).right}));

    driver.facts.bubble = {true, true, false, false};
    EXPECT_EFFECTS(driver.feed(I::Tick{}), {bubble(BubbleInput::tick()), kRefresh});
    EXPECT_EQ(driver.feed(I::Refresh{}).back(), E(E::RunTick{driver.nowNs + TakeCoordinator::fadeTickNs}))
        << "the copied bubble hides itself";
    EXPECT_TRUE(driver.coordinator.ticking());
    driver.facts.bubble = {};
    driver.nowNs += TakeCoordinator::fadeTickNs;
    EXPECT_EFFECTS(driver.feed(I::Tick{}), {kRefresh});
    // The tick just fed was the last asked for: nothing is left to stop, and none is asked for.
    EXPECT_EQ(driver.feed(I::Refresh{}).back(), E(E::NotifyChanged{}));
    EXPECT_FALSE(driver.coordinator.ticking());
}

}  // namespace take_coordinator_test
}  // namespace veska
