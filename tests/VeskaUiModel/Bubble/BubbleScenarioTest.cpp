/*
 * Drives the bubble model through whole takes and checks what it shows and what it asks the shell
 * to do. The scripted tests hand play() a table of timed inputs, and play() feeds one model row by
 * row, comparing state and effects after each. The clock is just a number in the table, so
 * timeouts are tested to the millisecond without waiting. The last test replaces the script with
 * seeded random inputs and checks rules that must hold after any sequence, not exact results.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Bubble/BubbleTestSupport.h"
#include "VeskaUiModel/Bubble/BubbleModel.h"

namespace veska {
namespace bubble_scenario_test {

using namespace bubble_test;

// One scripted step: the input at a time, then the state and the exact effects.
struct Step {
    BubbleInput input;
    // Passed to handle() as the current time. Rows keep it from running backwards, but two rows
    // may share a time, as when a final text follows its uncertain ranges at 3100.
    std::uint64_t nowMs;
    BubbleState state;
    // Compared as a whole vector, so empty braces are a real check: the input must ask the shell
    // for nothing.
    Effects effects;
};

// A single model lives through the whole script, so each row depends on the rows before it. The
// checks are EXPECTs and the script runs on after a mismatch; later failures may only be echoes,
// so read the first one first.
void play(const std::vector<Step>& steps) {
    BubbleModel model;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Adds the zero-based row index to a failure, since the EXPECT lines below are the same
        // for all rows.
        SCOPED_TRACE("step " + std::to_string(i));
        // The input must be handled before the state is read: the row's state is the one that
        // results from the input, not the one it arrives in.
        const Effects effects = model.handle(steps[i].input, steps[i].nowMs);
        EXPECT_EQ(model.state(), steps[i].state);
        EXPECT_EQ(effects, steps[i].effects);
    }
}

// The live text shows the tentative and preview parts joined by a space ("the" and "report" give
// "the report"). The uncertain ranges arrive before the final text and still count afterwards:
// they select the longer fade of 10000 ms. Inserted at 3300, the bubble is there at 13'299 and
// gone at 13'300; the plain 5000 ms fade would have ended at 8300. The 850 ms passed to inserted()
// show up rounded as 0.9 s.
TEST(BubbleScenarioTest, TakeFromStartToFadedInsertion) {
    const std::string text = "Please send the report before noon.";
    play({
        {I::takeStarted(), 0, S::live("", "", kStarting), {}},
        {to(TakeState::connecting()), 5, S::live("", "", kStarting), {}},
        {to(TakeState::recording()), 300, S::live("", "", kRecording), {}},
        {textUpdate("", "Please", ""), 900, S::live("", "Please", kRecording), {}},
        {textUpdate("Please send", "the", "report"), 1500, S::live("Please send", "the report", kRecording), {}},
        {to(TakeState::stopping()), 2500, S::live("Please send", "the report", kFinishing), {}},
        {I::uncertain({{16, 22}}), 3100, S::live("Please send", "the report", kFinishing), {}},
        {completed(text), 3100, S::final(text), {}},
        {to(TakeState::done()), 3101, S::final(text), {}},
        {I::inserted(850), 3300, S::inserted(text, "Transcribed \u00B7 0.9 s", InsertFade::inserted(3300, true)), {}},
        {I::tick(), 3400, S::inserted(text, "Transcribed \u00B7 0.9 s", InsertFade::inserted(3300, true)), {}},
        {I::tick(), 13'299, S::inserted(text, "Transcribed \u00B7 0.9 s", InsertFade::inserted(3300, true)), {}},
        {I::tick(), 13'300, S::hidden(), {}},
    });
}

// A final text has no deadline here: the click at 60'000 still copies it. The click starts the
// 1200 ms flash, so the copied state carries 61'200 as its end, holds at 61'199 and is hidden by
// the tick that reaches the end exactly.
TEST(BubbleScenarioTest, ClickToCopyWhenNothingTookTheText) {
    play({
        {I::takeStarted(), 0, S::live("", "", kStarting), {}},
        {to(TakeState::recording()), 100, S::live("", "", kRecording), {}},
        {to(TakeState::stopping()), 900, S::live("", "", kFinishing), {}},
        {completed("Hi there"), 1400, S::final("Hi there"), {}},
        {I::bodyClicked(), 60'000, S::copied("Hi there", 61'200), {E::copy("Hi there")}},
        {I::tick(), 61'199, S::copied("Hi there", 61'200), {}},
        {I::tick(), 61'200, S::hidden(), {}},
    });
}

// The same retry states look different on either side of the stop. The reconnect count goes from 1
// to 2 although a connecting state lies between the two, so connecting must not reset it. The
// words "One" and "two" survive the cards and return when the take is live again. Retry buttons
// only emit the effect; the card stays until the take itself reports connecting. Cancel steps back
// from the confirmation to the waiting card without an effect.
TEST(BubbleScenarioTest, ServerTroubleBeforeAndAfterTheStop) {
    play({
        {I::takeStarted(), 0, S::live("", "", kStarting), {}},
        {to(TakeState::recording()), 100, S::live("", "", kRecording), {}},
        {textUpdate("One", "two"), 200, S::live("One", "two", kRecording), {}},
        // Before the stop the bubble stays live and counts the reconnects.
        {to(TakeState::retryingOffline(1000)), 300, S::live("One", "two", reconnecting(1)), {}},
        {to(TakeState::connecting()), 1300, S::live("One", "two", kStarting), {}},
        {to(TakeState::retryingBusy(2000)), 1400, S::live("One", "two", reconnecting(2)), {}},
        {to(TakeState::recording()), 3400, S::live("One", "two", kRecording), {}},
        // After the stop it shows the cards.
        {to(TakeState::stopping()), 4000, S::live("One", "two", kFinishing), {}},
        {to(TakeState::retryingUnavailable(2500)), 4100, S::problem(P::retrying(true, 3)), {}},
        {I::button(BubbleButton::retryNow), 4200, S::problem(P::retrying(true, 3)), {E::retry()}},
        {to(TakeState::connecting()), 4300, S::live("One", "two", kStarting), {}},
        {to(TakeState::waiting(kLostReason)), 9000, S::problem(P::waiting(false)), {}},
        {I::micTappedWhileWaiting(), 9500, S::problem(P::waitingConfirm(false)), {}},
        {I::button(BubbleButton::cancel), 9600, S::problem(P::waiting(false)), {}},
        {I::button(BubbleButton::retry), 9700, S::problem(P::waiting(false)), {E::retry()}},
        {to(TakeState::connecting()), 9800, S::live("One", "two", kStarting), {}},
        {queueProgress(2, 1), 9900, S::live("One", "two", kFinishing), {}},
        {completed("One two three."), 12'000, S::final("One two three."), {}},
    });
}

// Each block plays on a fresh model, so no card leaks into the next block. The blocks differ in
// how the take ends and in what leaving the card costs: a discard effect where a take exists,
// nothing where none was started.
TEST(BubbleScenarioTest, EveryFailurePathEndsOnItsCard) {
    // Inputs shared by several scripts below. The scripts copy them into their rows, so reuse
    // carries no state over.
    const BubbleInput start = I::takeStarted();
    const BubbleInput rec = to(TakeState::recording());
    // The terminal and empty-final scripts leave this one out, so they also show that a take can
    // end while it is still recording.
    const BubbleInput stop = to(TakeState::stopping());
    // Retryable: retry from the card; the take comes back live.
    play({
        {start, 0, S::live("", "", kStarting), {}},
        {rec, 10, S::live("", "", kRecording), {}},
        {stop, 20, S::live("", "", kFinishing), {}},
        {I::takeFailed("The connection closed", true, std::nullopt), 30, S::problem(P::failedRetryable()), {}},
        {to(TakeState::failed("The connection closed")), 30, S::problem(P::failedRetryable()), {}},
        {I::button(BubbleButton::retry), 40, S::problem(P::failedRetryable()), {E::retry()}},
        {to(TakeState::connecting()), 50, S::live("", "", kStarting), {}},
        {I::takeFailed("Still closed", true, std::nullopt), 60, S::problem(P::failedRetryable()), {}},
        {I::button(BubbleButton::discard), 70, S::hidden(), {E::discard()}},
    });
    // Terminal kinds: closing the card discards the take.
    for (const char* code : {"too_long", "forbidden_origin", "client_outdated", "bad_frame"}) {
        // Names the error code in a failure; the step index added by play() would be the same for
        // all four codes.
        SCOPED_TRACE(code);
        play({
            {start, 0, S::live("", "", kStarting), {}},
            {rec, 10, S::live("", "", kRecording), {}},
            {I::takeFailed("Refused", false, code), 20, S::problem(P::terminal(TerminalKinds::from(code))), {}},
            {I::closeClicked(), 30, S::hidden(), {E::discard()}},
        });
    }
    // No text and nothing to retry: the short note, which times out into a discard.
    play({
        {start, 0, S::live("", "", kStarting), {}},
        {rec, 10, S::live("", "", kRecording), {}},
        {stop, 20, S::live("", "", kFinishing), {}},
        {I::takeFailed("No text came back", false, std::nullopt), 100, S::noText(1300), {}},
        {I::tick(), 1299, S::noText(1300), {}},
        {I::tick(), 1300, S::hidden(), {E::discard()}},
    });
    // No text for speech whose audio is kept: the card stays, however long, until the user picks Retry.
    const auto noTextCard = S::problem(P::failedRetryable(P::FailedRetryable::Cause::noText));
    // The tick at 60'000 is what tells this card from the short note, which would have ended at
    // 100 + 1200 = 1300. Picking Retry emits the effect and leaves the card in place, as on the
    // other retryable card.
    play({
        {start, 0, S::live("", "", kStarting), {}},
        {rec, 10, S::live("", "", kRecording), {}},
        {stop, 20, S::live("", "", kFinishing), {}},
        {I::takeFailed("No text came back \u2014 Retry", true, std::nullopt), 100, noTextCard, {}},
        {I::tick(), 60'000, noTextCard, {}},
        {I::button(BubbleButton::retry), 60'010, noTextCard, {E::retry()}},
    });
    // A final dropped for lack of speech arrives empty: the same note.
    play({
        {start, 0, S::live("", "", kStarting), {}},
        {rec, 10, S::live("", "", kRecording), {}},
        {completed(""), 500, S::noText(1700), {}},
        {I::closeClicked(), 600, S::hidden(), {E::discard()}},
    });
    // Refused before the take: microphone and update cards open their pages.
    play({
        {I::micDenied(), 0, S::problem(P::micAccessOff()), {}},
        {I::bodyClicked(), 10, S::problem(P::micAccessOff()), {E::openMicrophoneSettings()}},
        {I::updateNeeded(), 20, S::problem(P::updateNeeded()), {}},
        {I::bodyClicked(), 30, S::problem(P::updateNeeded()), {E::openUpdateURL()}},
        {I::closeClicked(), 40, S::hidden(), {}},
    });
}

// Going idle while live text is shown must hide the bubble at once and without effects, and a
// later tick must not bring it back. The next take then has to start with empty text; "Never mind"
// reappearing at 5000 would mean that the old take's words were kept.
TEST(BubbleScenarioTest, CancelledTakeLeavesNoStaleLiveBubble) {
    play({
        {I::takeStarted(), 0, S::live("", "", kStarting), {}},
        {to(TakeState::connecting()), 5, S::live("", "", kStarting), {}},
        {to(TakeState::recording()), 300, S::live("", "", kRecording), {}},
        {textUpdate("Never mind", ""), 900, S::live("Never mind", "", kRecording), {}},
        {to(TakeState::idle()), 1000, S::hidden(), {}},
        {I::tick(), 1100, S::hidden(), {}},
        {I::takeStarted(), 5000, S::live("", "", kStarting), {}},
        {to(TakeState::connecting()), 5005, S::live("", "", kStarting), {}},
    });
}

// ---- A seeded random walk over every input, checking what must hold after any sequence -----------------------

TEST(BubbleScenarioTest, RandomWalkKeepsTheInvariants) {
    // Covers take changes, buttons, clicks, hover and word inputs, many of which make no sense in
    // the state they will meet; that is intended, because the model must cope with any order. Tick
    // is listed three times so that it is drawn more often and timed states get the chance to run
    // out. Adding or moving an entry changes which input each random number selects, and so
    // changes all the walks.
    const std::vector<BubbleInput> pool = {I::takeStarted(),
                                           to(TakeState::idle()),
                                           to(TakeState::connecting()),
                                           to(TakeState::recording()),
                                           to(TakeState::queued(2, 1)),
                                           to(TakeState::stopping()),
                                           to(TakeState::queuedStopping()),
                                           to(TakeState::retryingBusy(1500)),
                                           to(TakeState::retryingUnavailable(999)),
                                           to(TakeState::retryingOffline(10)),
                                           to(TakeState::waiting(kBusyReason)),
                                           to(TakeState::waiting(kLostReason)),
                                           to(TakeState::failed("x")),
                                           to(TakeState::done()),
                                           textUpdate("a", "b", "c"),
                                           queueProgress(1, 0),
                                           completed("text"),
                                           completed(" "),
                                           paragraphs("Text.", {{0, 4}}),
                                           I::takeFailed("No text came back", false, std::nullopt),
                                           I::takeFailed("x", true, std::nullopt),
                                           I::takeFailed("x", false, "client_outdated"),
                                           I::inserted(1000),
                                           I::inserted(std::nullopt),
                                           I::uncertain({{0, 2}}),
                                           I::wordNote(UiString::wordCheck),
                                           I::wordNote(std::nullopt),
                                           I::button(BubbleButton::retry),
                                           I::button(BubbleButton::retryNow),
                                           I::button(BubbleButton::discard),
                                           I::button(BubbleButton::discardAndStartNew),
                                           I::button(BubbleButton::cancel),
                                           I::pasted(),
                                           I::unconfirmed(),
                                           I::capReached(),
                                           I::micDenied(),
                                           I::updateNeeded(),
                                           I::micTappedWhileWaiting(),
                                           I::wordHold(),
                                           I::bodyClicked(),
                                           I::closeClicked(),
                                           I::mouseEntered(),
                                           I::mouseExited(),
                                           I::tick(),
                                           I::tick(),
                                           I::tick()};

    // The fixed seed makes a failure repeatable. The engine's sequence is laid down by the C++
    // standard, and the code takes remainders of it directly because the standard distributions
    // may give different numbers on different library implementations.
    std::mt19937_64 random(15);
    for (int walk = 0; walk < 200; ++walk) {
        // A new model for each walk bounds the history behind a failure to 200 steps, while the
        // random stream runs on, so the walks differ from one another.
        BubbleModel model;
        std::uint64_t now = random() % 1000;
        for (int step = 0; step < 200; ++step) {
            // Steps of 0 to 2999 ms fall on both sides of the 1200 ms flash: some inputs land
            // inside a timed state and others after its end. Time never runs backwards.
            now += random() % 3000;
            const BubbleInput& input = pool[random() % pool.size()];
            // handle() changes the model in place, so a copy is needed to judge the result against
            // what was shown when the input arrived.
            const BubbleModel before = model;
            const Effects effects = model.handle(input, now);

            // ASSERT, not EXPECT, from here on: the first broken rule ends the test, as later
            // steps would only build on a bad state.
            ASSERT_LE(effects.size(), 1U);
            if (!effects.empty()) {
                // Only the user's clicks and the timed end of the no-text note ask the shell for anything.
                ASSERT_TRUE(input.is<I::BodyClicked>() || input.is<I::CloseClicked>() || input.is<I::Button>() ||
                            input.is<I::Tick>());
                // A copy effect is allowed only if the text was copyable before the input.
                // Afterwards the state must hold the very text that was sent out, with the flash
                // ending flashMs after this step's time.
                if (const auto* copy = effects.front().as<E::Copy>()) {
                    ASSERT_TRUE(before.isCopyable());
                    ASSERT_EQ(model.state(), S::copied(copy->text, now + BubbleModel::flashMs));
                }
            }
            // A click on a close button that is not shown must do nothing. Whether it is shown is
            // asked of the earlier model, because a valid close changes the answer.
            if (input.is<I::CloseClicked>() && !before.showsClose()) {
                ASSERT_EQ(model.state(), before.state());
            }
            // Only the copied flash, the insertion fade and the no-text note have an end that a
            // tick can reach. In the other states a tick must leave the state equal, however much
            // time has passed.
            if (input.is<I::Tick>() && !before.state().is<S::Copied>() && !before.state().is<S::Inserted>() &&
                !before.state().is<S::NoText>()) {
                ASSERT_EQ(model.state(), before.state());
            }
            // The close button, the copy action and the card always agree with the state shown.
            const BubbleState& state = model.state();
            // These three states carry finished text; the checks below build on this flag.
            const bool textShown = state.is<S::Final>() || state.is<S::Copied>() || state.is<S::Inserted>();
            // Checked in both directions: finished text that is not busy must be copyable, and
            // nothing else may be.
            ASSERT_EQ(model.isCopyable(), textShown && !model.wordBusy());
            // Segments and highlights belong to finished text, so none may be left behind when the
            // bubble moves on. The reverse is not required: finished text may have no highlights.
            if (!textShown) {
                ASSERT_TRUE(model.finalSegments().empty());
                ASSERT_TRUE(model.highlightRanges().empty());
            }
            // A card is present exactly for a problem, for the no-text note, and for a final text
            // while a word is busy. Copied and inserted states have none even if wordBusy() is
            // set.
            ASSERT_EQ(model.presentation().has_value(),
                      state.is<S::Problem>() || state.is<S::NoText>() || (state.is<S::Final>() && model.wordBusy()));
            // Together with the close-click rule above, this means a stray close click can neither
            // end a running take nor wake a hidden bubble.
            if (state.is<S::Live>() || state.is<S::Hidden>()) {
                ASSERT_FALSE(model.showsClose());
            }
            // Asked in every state, not just during a fade. A result that is not a number would
            // fail both bounds, since its comparisons are false.
            const double opacity = model.opacity(now);
            ASSERT_GE(opacity, 0.0);
            ASSERT_LE(opacity, 1.0);
        }
    }
}

}  // namespace bubble_scenario_test
}  // namespace veska
