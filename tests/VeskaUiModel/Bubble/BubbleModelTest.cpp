/*
 * Drives BubbleModel one input at a time and checks the state it moves to and the effects it hands
 * back for its caller to carry out. Time is an argument of handle(), so deadlines are tested to
 * the millisecond without a clock. The start models come from helpers that feed earlier inputs,
 * which means they also carry what the model keeps beside its state: the Word flag, the final
 * note, the cap flag and the uncertain ranges. Table tests cover single steps, and the longer
 * tests cover what must survive or be cleared across several.
 */
#include "VeskaUiModel/Bubble/BubbleModel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Bubble/BubbleTestSupport.h"
#include "VeskaUiModel/Bubble/ApiGate.h"

namespace veska {
namespace bubble_model_test {

using namespace bubble_test;

// The time of the step under test. The timed start models used below were set up at 1000, so a
// deadline of kNow + 1200 = 6200 was set by this step, while 2200 is one the start model brought
// along.
constexpr std::uint64_t kNow = 5000;

// One step from a ready model. An empty effects list is a check too: the step must ask its caller
// for nothing.
struct StepRow {
    const char* name;
    BubbleModel start;
    BubbleInput input;
    BubbleState state;  // after the step
    Effects effects;
};

void runRows(const std::vector<StepRow>& rows) {
    for (const StepRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A copy, because handle() changes the model and the row is const.
        BubbleModel model = row.start;
        const Effects effects = model.handle(row.input, kNow);
        // State and effects are all that a row compares. Flags such as capReached() need checks of
        // their own, which some tests add after their table.
        EXPECT_EQ(model.state(), row.state);
        EXPECT_EQ(effects, row.effects);
    }
}

// The second argument picks the length of the fade: 5 s for plain text and 10 s when some words
// are uncertain, which leaves the reader more time to look at them.
InsertFade fade(std::uint64_t startMs, bool uncertain) { return InsertFade::inserted(startMs, uncertain); }

// ---- The step table, one input at a time ----------------------------------------------------------------------

TEST(BubbleModelTest, TakeFailedRows) {
    // The retryable flag outranks the code: "too_long" with the flag set gives the card with
    // Retry, and without it the terminal card for takes that are too long. For failures that can't
    // be retried, the exact message "No text came back" gives the short note, and otherwise the
    // code picks the kind of card. Both are compared with their case, so "Too_Long" and "no text
    // came back" end at the general card, as does a missing code.
    runRows({
        // Its audio is kept: the card waits for Retry or Discard instead of a note that discards it by itself.
        {"no text came back, retryable",
         recording(),
         I::takeFailed("No text came back \u2014 Retry", true, "x"),
         S::problem(P::failedRetryable(P::FailedRetryable::Cause::noText)),
         {}},
        {"no text came back, not retryable",
         recording(),
         I::takeFailed("No text came back", false, std::nullopt),
         S::noText(kNow + 1200),
         {}},
        {"retryable",
         recording(),
         I::takeFailed("Connection lost", true, "too_long"),
         S::problem(P::failedRetryable()),
         {}},
        {"too_long",
         recording(),
         I::takeFailed("Too long", false, "too_long"),
         S::problem(P::terminal(TerminalKind::tooLong)),
         {}},
        {"forbidden_origin",
         recording(),
         I::takeFailed("Refused", false, "forbidden_origin"),
         S::problem(P::terminal(TerminalKind::forbiddenOrigin)),
         {}},
        {"client_outdated",
         recording(),
         I::takeFailed("Outdated", false, "client_outdated"),
         S::problem(P::terminal(TerminalKind::clientOutdated)),
         {}},
        {"codes compare exactly",
         recording(),
         I::takeFailed("Too long", false, "Too_Long"),
         S::problem(P::terminal(TerminalKind::other)),
         {}},
        {"no code",
         recording(),
         I::takeFailed("Broken", false, std::nullopt),
         S::problem(P::terminal(TerminalKind::other)),
         {}},
        {"a lower-case reason is not the no-text note",
         recording(),
         I::takeFailed("no text came back", false, std::nullopt),
         S::problem(P::terminal(TerminalKind::other)),
         {}},
    });
}

TEST(BubbleModelTest, InsertionOutcomeRows) {
    // Latency is shown in seconds, rounded to the nearest tenth: 1949 ms gives 1.9 s and 1950 ms
    // gives 2.0 s. Without a latency the label is empty. An outcome counts over a final text; in
    // the rows that start live, copied or hidden it changes nothing, so a late report can't reopen
    // a bubble the user closed or cut short the copied flash. The fade starts at kNow, the time of
    // the report, and not when the text became final.
    runRows({
        {"inserted with 1949 ms",
         finalOf("Hello"),
         I::inserted(1949),
         S::inserted("Hello", "Transcribed \u00B7 1.9 s", fade(kNow, false)),
         {}},
        {"inserted with 1950 ms",
         finalOf("Hello"),
         I::inserted(1950),
         S::inserted("Hello", "Transcribed \u00B7 2.0 s", fade(kNow, false)),
         {}},
        {"inserted without latency",
         finalOf("Hello"),
         I::inserted(std::nullopt),
         S::inserted("Hello", "", fade(kNow, false)),
         {}},
        {"inserted with uncertain words fades for 10 s",
         finalWithUncertain("Hello world", {{6, 11}}),
         I::inserted(std::nullopt),
         S::inserted("Hello world", "", fade(kNow, true)),
         {}},
        {"inserted when not final", recording(), I::inserted(10), recording().state(), {}},
        {"inserted after the user closed the final text",
         feed(finalOf("Hi"), {I::closeClicked()}),
         I::inserted(10),
         S::hidden(),
         {}},
        {"pasted", finalOf("Hello"), I::pasted(), S::inserted("Hello", kClickToCopy, InsertFade::pasted(kNow)), {}},
        {"pasted when copied", copiedOf("Hello"), I::pasted(), copiedOf("Hello").state(), {}},
        {"unconfirmed",
         finalOf("Hello"),
         I::unconfirmed(),
         S::inserted("Hello", kClickToCopy, InsertFade::unconfirmed(kNow)),
         {}},
        {"unconfirmed when hidden", BubbleModel(), I::unconfirmed(), S::hidden(), {}},
        {"uncertain ranges change no state", finalOf("Hello"), I::uncertain({{0, 5}}), S::final("Hello"), {}},
    });
}

TEST(BubbleModelTest, InsertionOutcomesAlwaysClearWordBusy) {
    // These are the ways for work in Word to end: an insertion, a paste, an unconfirmed paste, or
    // the note being withdrawn. Each must clear the flag by itself, since a test of one would not
    // show the others.
    for (const BubbleInput& input : {I::inserted(1), I::pasted(), I::unconfirmed(), I::wordNote(std::nullopt)}) {
        // Busy, then closed: the state is no longer final, yet the flag still clears.
        BubbleModel model =
            feed(wordBusyFinal("Hi"), {I::wordNote(UiString::wordBusy), I::wordHold(), I::closeClicked()});
        // Closing hides the bubble but leaves the flag set. Without this check the test would also
        // pass if closing had cleared it, and would then say nothing about the inputs.
        ASSERT_TRUE(model.wordBusy());
        model.handle(input, kNow);
        EXPECT_FALSE(model.wordBusy());
        // Clearing the flag must not bring the closed bubble back.
        EXPECT_EQ(model.state(), S::hidden());
    }
}

TEST(BubbleModelTest, WordRows) {
    BubbleModel busy = wordBusyFinal("Hello");
    EXPECT_TRUE(busy.wordBusy());
    EXPECT_EQ(busy.state(), S::final("Hello"));
    // The busy text is shown through the presentation, without title or buttons, while the state
    // underneath stays the final text.
    EXPECT_EQ(busy.presentation(), (BubblePresentation{std::nullopt, "Word is busy\u2026", {}}));
    EXPECT_FALSE(busy.isCopyable());

    // A click while Word is busy does nothing; after the note it copies.
    EXPECT_TRUE(busy.handle(I::bodyClicked(), kNow).empty());
    EXPECT_EQ(busy.state(), S::final("Hello"));
    // An empty note withdraws both the note and the busy flag, and with them the block on copying.
    busy.handle(I::wordNote(std::nullopt), kNow);
    EXPECT_FALSE(busy.wordBusy());
    EXPECT_FALSE(busy.finalNote().has_value());
    // The same click that did nothing above now copies, so the block came from the flag and not
    // from the state.
    EXPECT_EQ(busy.handle(I::bodyClicked(), kNow), Effects{E::copy("Hello")});

    // A note sits beside the final text and does not replace it: the state still compares equal to
    // a plain final.
    BubbleModel noted = feed(finalOf("Hello"), {I::wordNote(UiString::wordOtherWindow)});
    EXPECT_EQ(noted.finalNote(), UiStrings::templateText(UiString::wordOtherWindow));
    EXPECT_EQ(noted.state(), S::final("Hello"));

    // wordHold counts only over a final text.
    BubbleModel live = feed(recording(), {I::wordHold()});
    EXPECT_FALSE(live.wordBusy());
}

TEST(BubbleModelTest, TakeStartedClearsEverythingFromAnyState) {
    // The starts differ in what they could leave behind: a busy flag, a running fade or deadline,
    // a card, a stopped take or a reached cap. A new field in the model that outlives a state
    // deserves a start here that sets it.
    const BubbleModel starts[] = {
        BubbleModel(),           wordBusyFinal("x"),   insertedOf("x"), noText(),
        retryingAfterStop(3000), terminal("too_long"), micAccessOff(),  feed(recording(), {I::capReached()})};
    for (const BubbleModel& start : starts) {
        // A note and a range are added to each start, so there is something to clear even where
        // the start itself carries neither.
        BubbleModel model = feed(start, {I::wordNote(UiString::wordCheck), I::uncertain({{0, 1}})});
        // Starting over a no-text note or a terminal card asks for no discard, although closing
        // either of them does.
        EXPECT_TRUE(model.handle(I::takeStarted(), kNow).empty());
        EXPECT_EQ(model.state(), S::live("", "", kStarting));
        EXPECT_FALSE(model.wordBusy());
        EXPECT_FALSE(model.finalNote().has_value());
        EXPECT_FALSE(model.capReached());
        // The next final has no leftover uncertain ranges, and counting restarts.
        BubbleModel next = feed(model, {to(TakeState::retryingBusy(100))});
        // This would be a higher number if attempts of the earlier take were still counted, and a
        // card if the take still counted as stopped.
        EXPECT_EQ(next.state(), S::live("", "", reconnecting(1)));
        next = feed(next, {to(TakeState::stopping()), completed("ok")});
        // The leftover range {0, 1} would fit inside "ok", so it would show up here if takeStarted
        // had kept it.
        EXPECT_TRUE(next.highlightRanges().empty());
    }
}

TEST(BubbleModelTest, StateSettingInputRows) {
    // The confirmation takes over the reason of the waiting card: true for a busy service and
    // false for a lost network, which later decides its text. It appears over a waiting card; a
    // retrying card and a live take ignore the same tap.
    runRows({
        {"mic denied", recording(), I::micDenied(), S::problem(P::micAccessOff()), {}},
        {"update needed", BubbleModel(), I::updateNeeded(), S::problem(P::updateNeeded()), {}},
        {"mic tapped while the service is busy",
         waiting(kBusyReason),
         I::micTappedWhileWaiting(),
         S::problem(P::waitingConfirm(true)),
         {}},
        {"mic tapped while the network is gone",
         waiting(kLostReason),
         I::micTappedWhileWaiting(),
         S::problem(P::waitingConfirm(false)),
         {}},
        {"mic tapped while retrying, not waiting",
         retryingAfterStop(2000),
         I::micTappedWhileWaiting(),
         retryingAfterStop(2000).state(),
         {}},
        {"mic tapped while recording", recording(), I::micTappedWhileWaiting(), recording().state(), {}},
    });
}

TEST(BubbleModelTest, BodyClickRows) {
    // A copy starts a flash that ends 1200 ms after the click. Clicking again during the flash
    // copies again and moves its end, from the start model's 2200 to 6200. Clicking the no-text
    // note does not: its deadline stays at 2200. Cards whose problem is solved elsewhere open that
    // place and stay up, while the waiting card and the other terminal card tested here ignore the
    // click, because their actions sit on buttons.
    runRows({
        {"final copies", finalOf("Hello"), I::bodyClicked(), S::copied("Hello", kNow + 1200), {E::copy("Hello")}},
        {"copied copies again",
         copiedOf("Hello"),
         I::bodyClicked(),
         S::copied("Hello", kNow + 1200),
         {E::copy("Hello")}},
        {"inserted copies", insertedOf("Hello"), I::bodyClicked(), S::copied("Hello", kNow + 1200), {E::copy("Hello")}},
        {"word busy does nothing", wordBusyFinal("Hello"), I::bodyClicked(), S::final("Hello"), {}},
        {"mic access off opens its settings",
         micAccessOff(),
         I::bodyClicked(),
         S::problem(P::micAccessOff()),
         {E::openMicrophoneSettings()}},
        {"update needed opens the update page",
         updateNeeded(),
         I::bodyClicked(),
         S::problem(P::updateNeeded()),
         {E::openUpdateURL()}},
        {"client outdated card opens the update page",
         terminal("client_outdated"),
         I::bodyClicked(),
         S::problem(P::terminal(TerminalKind::clientOutdated)),
         {E::openUpdateURL()}},
        {"other terminal cards do nothing",
         terminal("too_long"),
         I::bodyClicked(),
         S::problem(P::terminal(TerminalKind::tooLong)),
         {}},
        {"waiting card does nothing", waiting(kBusyReason), I::bodyClicked(), S::problem(P::waiting(true)), {}},
        {"live does nothing", recording(), I::bodyClicked(), recording().state(), {}},
        {"no text does nothing", noText(), I::bodyClicked(), S::noText(1000 + 1200), {}},
        {"hidden does nothing", BubbleModel(), I::bodyClicked(), S::hidden(), {}},
    });
}

TEST(BubbleModelTest, CloseClickRows) {
    // The model guards itself: a close that arrives in a state without a close button changes
    // nothing, so a late click from the view can't drop a recording that still waits. Where
    // closing is allowed, the no-text note and the terminal card also ask for a discard, since
    // their take has not been settled yet. The text states and the cards for microphone access and
    // updates just hide.
    runRows({
        {"final", finalOf("Hello"), I::closeClicked(), S::hidden(), {}},
        {"copied", copiedOf("Hello"), I::closeClicked(), S::hidden(), {}},
        {"inserted", insertedOf("Hello"), I::closeClicked(), S::hidden(), {}},
        {"no text discards", noText(), I::closeClicked(), S::hidden(), {E::discard()}},
        {"terminal discards", terminal("forbidden_origin"), I::closeClicked(), S::hidden(), {E::discard()}},
        {"mic access off", micAccessOff(), I::closeClicked(), S::hidden(), {}},
        {"update needed", updateNeeded(), I::closeClicked(), S::hidden(), {}},
        {"live has no close button", recording(), I::closeClicked(), recording().state(), {}},
        {"waiting has none", waiting(kLostReason), I::closeClicked(), S::problem(P::waiting(false)), {}},
        {"confirmation has none", confirming(kLostReason), I::closeClicked(), S::problem(P::waitingConfirm(false)), {}},
        {"retrying has none", retryingAfterStop(1000), I::closeClicked(), S::problem(P::retrying(false, 1)), {}},
        {"failed retryable has none", failedRetryable(), I::closeClicked(), S::problem(P::failedRetryable()), {}},
        {"hidden", BubbleModel(), I::closeClicked(), S::hidden(), {}},
    });
}

TEST(BubbleModelTest, HoverAndTickRows) {
    const BubbleModel plain = insertedOf("Hello");  // fade from 1000, 5000 ms
    const BubbleModel hovered = feed(plain, {I::mouseEntered()});
    // Entering sets the hovered flag and leaves the start at 1000; the new start comes when the
    // pointer leaves. The expected value is built by hand to pin both.
    InsertFade hoveredFade = fade(1000, false);
    hoveredFade.hovered = true;
    const BubbleState hoveredState = S::inserted("Hello", "Transcribed \u00B7 1.2 s", hoveredFade);
    EXPECT_EQ(hovered.state(), hoveredState);

    // The model is taken by value, so each call starts from the same state and the checks below
    // don't depend on their order.
    const auto stepAt = [](BubbleModel model, BubbleInput input, std::uint64_t nowMs) {
        const Effects effects = model.handle(input, nowMs);
        return std::make_pair(model.state(), effects);
    };
    // Ticks: 1199 ms after the flash began nothing changes, at 1200 the bubble hides.
    EXPECT_EQ(stepAt(copiedOf("a"), I::tick(), 1000 + 1199).first, S::copied("a", 2200));
    // The deadline itself already counts as over: the flash began at 1000 and ends at 1000 + 1200
    // = 2200.
    EXPECT_EQ(stepAt(copiedOf("a"), I::tick(), 2200).first, S::hidden());
    EXPECT_EQ(stepAt(noText(), I::tick(), 2199), std::make_pair(S::noText(2200), Effects{}));
    // Timing out gives the same discard as closing the note by hand, so the take is given up
    // either way, but not one millisecond earlier.
    EXPECT_EQ(stepAt(noText(), I::tick(), 2200), std::make_pair(S::hidden(), Effects{E::discard()}));
    // The plain fade runs from 1000 for 5000 ms, so 5999 is the last millisecond in which the
    // bubble is still there.
    EXPECT_EQ(stepAt(plain, I::tick(), 5999).first, plain.state());
    EXPECT_EQ(stepAt(plain, I::tick(), 6000).first, S::hidden());
    EXPECT_EQ(stepAt(insertedOf("a"), I::tick(), 6000).second, Effects{}) << "fading out discards nothing";
    // Hovered, ticks never hide it.
    EXPECT_EQ(stepAt(hovered, I::tick(), 1'000'000).first, hoveredState);
    // Leaving at t restarts the fade from t.
    BubbleModel left = feed(hovered, {I::mouseExited()}, 70'000);
    // The start moves to 70'000 and the full 5000 ms run again, however much of the first fade had
    // passed before the pointer came in.
    EXPECT_EQ(left.state(), S::inserted("Hello", "Transcribed \u00B7 1.2 s", fade(70'000, false)));
    // 70'000 + 5000 = 75'000 is the new end, inclusive as before.
    EXPECT_EQ(stepAt(left, I::tick(), 74'999).first, left.state());
    EXPECT_EQ(stepAt(left, I::tick(), 75'000).first, S::hidden());
    // Leaving without having entered changes nothing; hover outside the inserted state is ignored.
    EXPECT_EQ(stepAt(plain, I::mouseExited(), 3000).first, plain.state());
    // Over a final text there is no fade to hold, so the pointer leaves no trace in the state.
    EXPECT_EQ(stepAt(finalOf("a"), I::mouseEntered(), 3000).first, S::final("a"));
    // Ticks in states without a deadline change nothing.
    EXPECT_EQ(stepAt(finalOf("a"), I::tick(), 1'000'000).first, S::final("a"));
    // A live take does not time out, however late the tick.
    EXPECT_EQ(stepAt(recording(), I::tick(), 1'000'000).first, recording().state());
}

// ---- Buttons: only a button on the current card counts --------------------------------------------------------

TEST(BubbleModelTest, ButtonRows) {
    using Btn = BubbleButton;
    // A retry button asks for the retry and leaves its card up; the card changes when the take
    // reports its next state. The discard buttons hide the bubble in the same step and send the
    // effect. Cancel on the confirmation goes back to the waiting card with the same busy flag, so
    // its text does not switch between busy and unreachable. In the retrying rows, 2500 ms is
    // shown as 3 s because delays are rounded up.
    runRows({
        {"waiting: retry", waiting(kBusyReason), I::button(Btn::retry), S::problem(P::waiting(true)), {E::retry()}},
        {"waiting: discard and start new",
         waiting(kBusyReason),
         I::button(Btn::discardAndStartNew),
         S::hidden(),
         {E::discardAndStartNew()}},
        {"waiting: cancel is not on the card",
         waiting(kBusyReason),
         I::button(Btn::cancel),
         S::problem(P::waiting(true)),
         {}},
        {"waiting: discard is not on the card",
         waiting(kBusyReason),
         I::button(Btn::discard),
         S::problem(P::waiting(true)),
         {}},
        {"confirm: discard and start new",
         confirming(kBusyReason),
         I::button(Btn::discardAndStartNew),
         S::hidden(),
         {E::discardAndStartNew()}},
        {"confirm: cancel returns to the same waiting card",
         confirming(kLostReason),
         I::button(Btn::cancel),
         S::problem(P::waiting(false)),
         {}},
        {"confirm: cancel keeps busy",
         confirming(kBusyReason),
         I::button(Btn::cancel),
         S::problem(P::waiting(true)),
         {}},
        {"confirm: retry is not on the card",
         confirming(kBusyReason),
         I::button(Btn::retry),
         S::problem(P::waitingConfirm(true)),
         {}},
        {"retrying: retry now",
         retryingAfterStop(2500),
         I::button(Btn::retryNow),
         S::problem(P::retrying(false, 3)),
         {E::retry()}},
        {"retrying: discard", retryingAfterStop(2500), I::button(Btn::discard), S::hidden(), {E::discard()}},
        {"retrying: retry is not on the card",
         retryingAfterStop(2500),
         I::button(Btn::retry),
         S::problem(P::retrying(false, 3)),
         {}},
        {"failed retryable: retry",
         failedRetryable(),
         I::button(Btn::retry),
         S::problem(P::failedRetryable()),
         {E::retry()}},
        {"failed retryable: discard", failedRetryable(), I::button(Btn::discard), S::hidden(), {E::discard()}},
        {"terminal: discard", terminal("too_long"), I::button(Btn::discard), S::hidden(), {E::discard()}},
        {"terminal: retry is not on the card",
         terminal("too_long"),
         I::button(Btn::retry),
         S::problem(P::terminal(TerminalKind::tooLong)),
         {}},
        {"mic access off has no buttons", micAccessOff(), I::button(Btn::discard), S::problem(P::micAccessOff()), {}},
        {"no card: final", finalOf("x"), I::button(Btn::discard), S::final("x"), {}},
        {"no card: live", recording(), I::button(Btn::retry), recording().state(), {}},
    });
}

// ---- Take changes and the refresh order -----------------------------------------------------------------------

TEST(BubbleModelTest, TakeChangeRows) {
    // The last two arguments are the tentative text and the preview. They are joined with one
    // blank, so "wor" and "ld" become "wor ld", and no blank is added when either part is empty.
    const BubbleModel withText = feed(recording(), {textUpdate("Hello", "wor", "ld")});
    // The same take state shows differently before and after the stop. Before it, a retry is a
    // status in the live bubble; after it, a card with the delay in seconds, rounded up: 1001 ms
    // gives 2, 1000 gives 1 and 0 gives 0. Rounding by a plain addition of 999 would wrap
    // UINT64_MAX to 998 and show 0 s, which the row with the huge delay rules out. A completed
    // text is kept as it came, blanks included, unless it holds nothing but blanks, among them the
    // wide U+3000.
    runRows({
        {"connecting", after({I::takeStarted()}), to(TakeState::connecting()), S::live("", "", kStarting), {}},
        {"recording", after({I::takeStarted()}), to(TakeState::recording()), S::live("", "", kRecording), {}},
        {"text while live joins tentative and preview with one blank",
         recording(),
         textUpdate("Hello", "wor", "ld"),
         S::live("Hello", "wor ld", kRecording),
         {}},
        {"empty tentative and preview", recording(), textUpdate("Hello", "", ""), S::live("Hello", "", kRecording), {}},
        {"preview alone", recording(), textUpdate("Hello", "", "there"), S::live("Hello", "there", kRecording), {}},
        {"text while a card shows is kept, not shown",
         waiting(kBusyReason),
         textUpdate("Hello", "x"),
         S::problem(P::waiting(true)),
         {}},
        {"queued", recording(), queueProgress(3, 2), S::live("", "", queuedStatus(3)), {}},
        {"queued after the stop shows finishing",
         feed(recording(), {to(TakeState::stopping())}),
         queueProgress(3, 2),
         S::live("", "", kFinishing),
         {}},
        {"stopping", withText, to(TakeState::stopping()), S::live("Hello", "wor ld", kFinishing), {}},
        {"queued stopping", withText, to(TakeState::queuedStopping()), S::live("Hello", "wor ld", kFinishing), {}},
        {"first retry before the stop",
         recording(),
         to(TakeState::retryingOffline(500)),
         S::live("", "", reconnecting(1)),
         {}},
        {"waiting busy, before the stop",
         recording(),
         to(TakeState::waiting(kBusyReason)),
         S::problem(P::waiting(true)),
         {}},
        {"waiting lost, after the stop",
         feed(recording(), {to(TakeState::stopping())}),
         to(TakeState::waiting(kLostReason)),
         S::problem(P::waiting(false)),
         {}},
        {"retrying busy after the stop: 1001 ms is 2 s",
         feed(recording(), {to(TakeState::stopping())}),
         to(TakeState::retryingBusy(1001)),
         S::problem(P::retrying(false, 2)),
         {}},
        {"retrying busy after the stop: 1000 ms is 1 s",
         feed(recording(), {to(TakeState::stopping())}),
         to(TakeState::retryingBusy(1000)),
         S::problem(P::retrying(false, 1)),
         {}},
        {"retrying unavailable after the stop",
         feed(recording(), {to(TakeState::stopping())}),
         to(TakeState::retryingUnavailable(0)),
         S::problem(P::retrying(true, 0)),
         {}},
        {"a huge delay saturates instead of wrapping",
         feed(recording(), {to(TakeState::stopping())}),
         to(TakeState::retryingUnavailable(UINT64_MAX)),
         S::problem(P::retrying(true, UINT64_MAX / 1000)),
         {}},
        {"retrying offline after the stop is the waiting card",
         feed(recording(), {to(TakeState::stopping())}),
         to(TakeState::retryingOffline(5000)),
         S::problem(P::waiting(false)),
         {}},
        {"back to recording turns a card back into live",
         waiting(kBusyReason),
         to(TakeState::recording()),
         S::live("", "", kRecording),
         {}},
        {"failed leaves the state", recording(), to(TakeState::failed("x")), recording().state(), {}},
        {"done leaves the state", finalOf("x"), to(TakeState::done()), S::final("x"), {}},
        {"done from live leaves the state", recording(), to(TakeState::done()), recording().state(), {}},
        {"idle leaves a final text", finalOf("x"), to(TakeState::idle()), S::final("x"), {}},
        {"completed", feed(recording(), {to(TakeState::stopping())}), completed(" Hello\n"), S::final(" Hello\n"), {}},
        {"completed with blanks and line ends only",
         recording(),
         completed(" \t\n\r\u3000"),
         S::noText(kNow + 1200),
         {}},
        {"completed with empty text", recording(), completed(""), S::noText(kNow + 1200), {}},
        {"paragraph text replaces the final text",
         finalOf("hello world"),
         paragraphs("Hello, world.", {{7, 12}}),
         S::final("Hello, world."),
         {}},
        {"paragraph text before the final changes nothing",
         recording(),
         paragraphs("Hello.", {}),
         recording().state(),
         {}},
        {"a missed paragraph changes nothing",
         finalOf("x"),
         I::take(TakeStateChange::paraEnded(ParaResult::missed(ParaMiss::timeout))),
         S::final("x"),
         {}},
        {"language changes nothing",
         recording(),
         I::take(TakeStateChange::languageIdentified("de")),
         recording().state(),
         {}},
        {"a failed change changes nothing",
         recording(),
         I::take(TakeStateChange::failed("x")),
         recording().state(),
         {}},
    });
}

TEST(BubbleModelTest, ReconnectAttemptsCountOnlyBeforeTheStop) {
    // Three retry states, of three different kinds, with recording and connecting in between: the
    // count goes up with each and is not reset when the take gets through for a while.
    BubbleModel model = feed(recording(), {to(TakeState::retryingBusy(100)), to(TakeState::recording()),
                                           to(TakeState::retryingUnavailable(100)), to(TakeState::connecting()),
                                           to(TakeState::retryingOffline(100))});
    EXPECT_EQ(model.state(), S::live("", "", reconnecting(3)));
    // After the stop the count of three is no longer shown: connecting is back to the plain
    // starting text, although two more retry states went by.
    model = feed(model, {to(TakeState::stopping()), to(TakeState::retryingBusy(100)), to(TakeState::recording()),
                         to(TakeState::retryingBusy(100)), to(TakeState::connecting())});
    EXPECT_EQ(model.state(), S::live("", "", kStarting));
    model = feed(model, {to(TakeState::queued(1, 0))});
    // The place in the queue is shown here, as the take went through recording and connecting
    // again since the stop.
    EXPECT_EQ(model.state(), S::live("", "", queuedStatus(1)));
    // A retry state seen after the stop does not count, and shows a card rather than the count.
    model = feed(model, {to(TakeState::retryingBusy(100))});
    // 100 ms is rounded up to 1 s, so a short wait does not read as 0.
    EXPECT_EQ(model.state(), S::problem(P::retrying(false, 1)));
}

TEST(BubbleModelTest, CapReachedRows) {
    // The retry comes before the stop, so this start is still a live bubble with a reconnecting
    // status and not a card.
    const BubbleModel retryingLive = feed(recording(), {to(TakeState::retryingUnavailable(4200))});
    // Reaching the cap ends the recording like a stop. A live bubble in a retry state must
    // therefore be worked out again at once and becomes the retrying card, with 4200 ms shown as 5
    // s. Cards and final texts keep their state, and the flag is remembered for later.
    runRows({
        {"live recording shows the cap text at once",
         feed(recording(), {textUpdate("a", "b")}),
         I::capReached(),
         S::live("a", "b", kCap),
         {}},
        {"live in a retry state becomes the retrying card: the take now counts as stopped",
         retryingLive,
         I::capReached(),
         S::problem(P::retrying(true, 5)),
         {}},
        {"a card shows: only the flags change",
         waiting(kBusyReason),
         I::capReached(),
         S::problem(P::waiting(true)),
         {}},
        {"final: only the flags change", finalOf("x"), I::capReached(), S::final("x"), {}},
    });
    // The table compares state and effects, so the flag that changes behind an unchanged state is
    // checked here.
    BubbleModel model = finalOf("x");
    model.handle(I::capReached(), kNow);
    EXPECT_TRUE(model.capReached());
    // The cap text outranks every other status while live.
    model = feed(recording(), {I::capReached(), to(TakeState::stopping())});
    // Stopping would otherwise show the finishing text; the cap text stays because it tells the
    // user why the recording ended.
    EXPECT_EQ(model.state(), S::live("", "", kCap));
    model = feed(model, {queueProgress(4, 3)});
    // Queue progress does not push it aside either.
    EXPECT_EQ(model.state(), S::live("", "", kCap));
}

// ---- The decision on a cancelled take --------------------------------------------------------------------------

TEST(BubbleModelTest, CancelledTakeHidesTheLiveBubble) {
    // Cancelling while recording, connecting or queued moves the take to idle; the live bubble would otherwise
    // keep its recording status with no way to close it.
    for (const TakeState& before :
         {TakeState::recording(), TakeState::connecting(), TakeState::queued(2, 1), TakeState::retryingBusy(300)}) {
        BubbleModel model = feed(after({I::takeStarted()}), {to(before)});
        // Makes sure the start is a live bubble, also for the retry state, which would be a card
        // had the take been stopped. The idle rule under test applies to live bubbles.
        ASSERT_TRUE(model.state().is<S::Live>());
        // No discard is asked for: the take has already gone to idle by itself, so the bubble just
        // follows.
        EXPECT_TRUE(model.handle(to(TakeState::idle()), kNow).empty());
        EXPECT_EQ(model.state(), S::hidden());
    }
    // A discarded waiting take goes to idle as well; its card stays until the user acts (the buttons hide it).
    EXPECT_EQ(feed(waiting(kBusyReason), {to(TakeState::idle())}).state(), S::problem(P::waiting(true)));
    // A late idle from the previous take, arriving after the next takeStarted, leaves the new take's bubble.
    EXPECT_EQ(feed(waiting(kBusyReason), {I::takeStarted(), to(TakeState::idle())}).state(),
              S::live("", "", kStarting));
    // The next take shows again.
    const BubbleModel next = feed(recording(), {to(TakeState::idle()), I::takeStarted(), to(TakeState::connecting())});
    // Hiding on idle leaves nothing behind that would keep the next take's bubble away.
    EXPECT_EQ(next.state(), S::live("", "", kStarting));
}

// ---- Derived values and the card table --------------------------------------------------------------------------

TEST(BubbleModelTest, CardTable) {
    using Btn = BubbleButton;
    // A whole card as the user sees it. The order of the buttons is part of the check, since the
    // vectors are compared element by element.
    struct Row {
        BubbleProblem problem;
        std::optional<std::string> title;
        std::string body;
        std::vector<BubbleButton> buttons;
    };
    // Waiting and its confirmation share these texts: after a tap on the microphone the message
    // stays and the buttons change.
    const std::string offline = "Server unreachable \u2014 your recording is saved on this device";
    const std::string busy = "Server busy \u2014 your recording is saved on this device";
    // The card for a needed update and the terminal card for an outdated client read the same.
    // They differ in their buttons: the terminal card has a take to discard, the other has none.
    const std::string update = "Veska needs an update to keep working";
    const Row rows[] = {
        {P::waiting(false), std::nullopt, offline, {Btn::retry, Btn::discardAndStartNew}},
        {P::waiting(true), std::nullopt, busy, {Btn::retry, Btn::discardAndStartNew}},
        {P::waitingConfirm(false), std::nullopt, offline, {Btn::discardAndStartNew, Btn::cancel}},
        {P::waitingConfirm(true), std::nullopt, busy, {Btn::discardAndStartNew, Btn::cancel}},
        {P::retrying(false, 7),
         std::nullopt,
         "Server busy \u2014 your recording is saved \u00B7 retrying in 7 s",
         {Btn::retryNow, Btn::discard}},
        {P::retrying(true, 12),
         std::nullopt,
         "Transcription unavailable \u2014 your recording is saved \u00B7 retrying in 12 s",
         {Btn::retryNow, Btn::discard}},
        {P::terminal(TerminalKind::tooLong),
         std::nullopt,
         "This take went over the 10-minute limit and couldn't be transcribed.",
         {Btn::discard}},
        {P::terminal(TerminalKind::forbiddenOrigin),
         "Veska can't connect",
         "Veska can't connect from this app. Update Veska; if this keeps happening, contact support.",
         {Btn::discard}},
        {P::terminal(TerminalKind::clientOutdated), std::nullopt, update, {Btn::discard}},
        {P::terminal(TerminalKind::other),
         std::nullopt,
         "Something went wrong and this take couldn't be transcribed. Discard it and try again.",
         {Btn::discard}},
        {P::failedRetryable(),
         std::nullopt,
         "Something went wrong \u2014 your recording is saved",
         {Btn::retry, Btn::discard}},
        {P::micAccessOff(), std::nullopt, "Microphone access is turned off \u2014 no sound server answers", {}},
        {P::updateNeeded(), std::nullopt, update, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        const BubblePresentation card = row.problem.presentation();
        EXPECT_EQ(card.title, row.title);
        EXPECT_EQ(card.body, row.body);
        EXPECT_EQ(card.buttons, row.buttons);
        const bool confirmation = row.problem.is<P::WaitingConfirm>();
        // The confirmation is the one card with a destructive button. The waiting card offers the
        // same "discard and start new" without that mark, because there the click has not been
        // asked about before by a tap on the microphone.
        EXPECT_EQ(card.destructiveButton(), confirmation ? std::optional(Btn::discardAndStartNew) : std::nullopt);
    }
    const BubblePresentation forbidden = P::terminal(TerminalKind::forbiddenOrigin).presentation();
    // The strings come in reading order: title, body, button labels. A card without a title starts
    // with its body instead of an empty entry, as the next check shows.
    EXPECT_EQ(forbidden.strings(), (std::vector<std::string>{"Veska can't connect", forbidden.body, "Discard"}));
    EXPECT_EQ(P::waitingConfirm(true).presentation().strings(),
              (std::vector<std::string>{busy, "Discard and start new", "Cancel"}));
}

TEST(BubbleModelTest, DerivedValuesByState) {
    // The three flags are what a view needs beside the state: whether a click copies, whether
    // there is a close button, and whether a card or note is to be drawn.
    struct Row {
        const char* name;
        BubbleModel model;
        bool copyable;
        bool close;
        bool presentation;
    };
    // Every visible state here except the live one can be left by hand, through a close button or
    // through buttons on the card. Cards that hold a recording worth retrying have no close
    // button, so it can't be dismissed by accident. A busy Word takes away copying but not
    // closing, and its note makes it the one final text in the table with a presentation.
    const Row rows[] = {
        {"hidden", BubbleModel(), false, false, false},
        {"live", recording(), false, false, false},
        {"final", finalOf("a"), true, true, false},
        {"final, word busy", wordBusyFinal("a"), false, true, true},
        {"copied", copiedOf("a"), true, true, false},
        {"inserted", insertedOf("a"), true, true, false},
        {"no text", noText(), false, true, true},
        {"waiting", waiting(kBusyReason), false, false, true},
        {"confirm", confirming(kBusyReason), false, false, true},
        {"retrying", retryingAfterStop(10), false, false, true},
        {"failed retryable", failedRetryable(), false, false, true},
        {"terminal", terminal(std::nullopt), false, true, true},
        {"mic access off", micAccessOff(), false, true, true},
        {"update needed", updateNeeded(), false, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.model.isCopyable(), row.copyable);
        EXPECT_EQ(row.model.showsClose(), row.close);
        EXPECT_EQ(row.model.presentation().has_value(), row.presentation);
    }
    // The no-text note uses the same type as the cards, with neither title nor buttons.
    EXPECT_EQ(noText().presentation(), (BubblePresentation{std::nullopt, "No text came back", {}}));
}

TEST(BubbleModelTest, SegmentsHighlightsAndOpacity) {
    // Ranges are half open: {6, 11} covers the five letters of "world" in "hello world" and ends
    // at the length of the text.
    const BubbleModel final = finalWithUncertain("hello world", {{6, 11}});
    const std::vector<UncertainSegment> segments{{"hello ", false}, {"world", true}};
    EXPECT_EQ(final.finalSegments(), segments);
    EXPECT_EQ(final.highlightRanges(), (UncertainRangeList{{6, 11}}));
    // Copying and inserting change the state but keep the text, so the marks on uncertain words
    // must come along.
    EXPECT_EQ(feed(final, {I::bodyClicked()}).finalSegments(), segments);
    const BubbleModel inserted = feed(final, {I::inserted(std::nullopt)}, 1000);
    EXPECT_EQ(inserted.finalSegments(), segments);
    // The uncertain range makes this the 10 s fade: full at its start at 1000 and gone at 11'000.
    EXPECT_DOUBLE_EQ(inserted.opacity(1000), 1.0);
    EXPECT_DOUBLE_EQ(inserted.opacity(11'000), 0.0);
    // The middle is compared with the fade's own curve and not with a number, so the curve can be
    // changed without touching this test.
    EXPECT_DOUBLE_EQ(inserted.opacity(1000 + 10'000 / 2), InsertFade::inserted(1000, true).opacity(6000));
    // The paragraph version brings its own ranges.
    const BubbleModel para = feed(final, {paragraphs("Hello, world.", {{0, 5}})});
    // The new range replaces the old one. Had {6, 11} been kept, it would mark " worl" in the
    // longer text.
    EXPECT_EQ(para.finalSegments(), (std::vector<UncertainSegment>{{"Hello", true}, {", world.", false}}));
    // Outside the text states there is nothing to draw.
    EXPECT_TRUE(feed(final, {I::closeClicked()}).finalSegments().empty());
    EXPECT_TRUE(feed(final, {I::closeClicked()}).highlightRanges().empty());
    // A live bubble has no fade, so the time makes no difference.
    EXPECT_DOUBLE_EQ(recording().opacity(1'000'000), 1.0);
}

TEST(BubbleModelTest, ApiGate) {
    // Without any information from the service a take is allowed and no event is raised, so a
    // missing answer does not block dictation.
    EXPECT_TRUE(ApiGate::allowsTake(std::nullopt));
    EXPECT_FALSE(ApiGate::allowsTake(ApiInfo(2, std::nullopt, std::nullopt)));
    EXPECT_EQ(ApiGate::bubbleEvent(std::nullopt), std::nullopt);
    // The gate's event is an ordinary model input, the same one that puts up the update card in
    // the state table above.
    EXPECT_EQ(ApiGate::bubbleEvent(ApiInfo(2, std::nullopt, "Update")), I::updateNeeded());
}

// ---- The microphone opens at the press; a card's "saved" holds -------------------------------------------------

// The coordinator opens the microphone at the press, before the connection is made: while that take connects it
// already records, so the status says so rather than "please wait". A reconnection before the stop keeps its
// reconnecting status, and a replay after the capture ended is the stopped take on its way to its text.
TEST(BubbleModelTest, ConnectingStatusFollowsTheMicrophone) {
    // The argument says that the microphone is already open; takeStarted() without it means that
    // none was reported.
    const BubbleInput running = I::takeStarted(I::Capture::running);
    const BubbleModel started = after({running});
    // The retry comes after a recording and before the stop, so it counts as the first
    // reconnection.
    const BubbleModel reconnected =
        feed(started, {to(TakeState::connecting()), to(TakeState::recording()), to(TakeState::retryingOffline(1000))});
    // Here the microphone closes while the waiting card is up. The card hides the change, which
    // shows when the take connects again.
    const BubbleModel captureGone = feed(started, {to(TakeState::waiting(kLostReason)), I::captureEnded()});
    // Connecting has four readings here: recording while the microphone is open, reconnecting once
    // a retry was counted, finishing after the capture ended, and starting when no microphone was
    // reported. The end of the capture changes the status at once, without waiting for the next
    // take state. It has no effect when no capture was running, so a stray report can't turn a
    // starting take into a finishing one.
    runRows({
        {"started, microphone open", BubbleModel(), running, S::live("", "", kRecording), {}},
        {"connecting, microphone open", started, to(TakeState::connecting()), S::live("", "", kRecording), {}},
        {"reconnecting keeps its status",
         reconnected,
         to(TakeState::connecting()),
         S::live("", "", reconnecting(1)),
         {}},
        {"replay after the capture ended", captureGone, to(TakeState::connecting()), S::live("", "", kFinishing), {}},
        {"the capture ends while connecting",
         feed(started, {to(TakeState::connecting())}),
         I::captureEnded(),
         S::live("", "", kFinishing),
         {}},
        {"no microphone reported", BubbleModel(), I::takeStarted(), S::live("", "", kStarting), {}},
        {"a capture end with none running",
         feed(after({I::takeStarted()}), {to(TakeState::connecting())}),
         I::captureEnded(),
         S::live("", "", kStarting),
         {}},
    });
}

// A card says the recording is saved only while its last write worked: the failure to retry, the retrying and
// the waiting card turn into "couldn't be saved" (Retry, Discard) when the write failed, and back when a later
// write works; the next take starts clean.
TEST(BubbleModelTest, ACardSaysSavedOnlyWhenTheWriteWorked) {
    // The result of a write arrives as a take change of its own, before or after the card it
    // affects, so both orders are tested below.
    const BubbleInput notSaved = I::take(TakeStateChange::recordingStored(TakeStateChange::Stored::notSaved));
    const BubbleInput saved = I::take(TakeStateChange::recordingStored(TakeStateChange::Stored::saved));
    const BubbleInput retryableFailure = I::takeFailed("Server error: internal - x", true, std::string("internal"));
    // The order matters: the failed write is known before the failure is reported, and the move to
    // the failed state alone shows no card. The card comes from retryableFailure.
    const BubbleModel failedUnsaved =
        feed(recording(), {to(TakeState::stopping()), notSaved, to(TakeState::failed("x")), retryableFailure});
    // The failed write covers the card and does not replace what lies under it: once a later write
    // works, the waiting card returns with its busy flag, and the failure card returns as it was.
    // While it is covered, a tap on the microphone opens no confirmation, since that would repeat
    // the waiting card's text. The card keeps the rules of the failure card: Retry leaves it up,
    // Discard hides it, and a close is ignored. A final text is not touched, because its words are
    // already there.
    runRows({
        {"failure after a failed write",
         feed(recording(), {to(TakeState::stopping()), notSaved}),
         retryableFailure,
         S::problem(P::notSaved()),
         {}},
        {"failure after a write that worked",
         feed(recording(), {to(TakeState::stopping()), saved}),
         retryableFailure,
         S::problem(P::failedRetryable()),
         {}},
        {"waiting card, then the write fails", waiting(kBusyReason), notSaved, S::problem(P::notSaved()), {}},
        {"retrying card, then the write fails", retryingAfterStop(3000), notSaved, S::problem(P::notSaved()), {}},
        {"a later write works", feed(waiting(kBusyReason), {notSaved}), saved, S::problem(P::waiting(true)), {}},
        {"a later write of the failed take works", failedUnsaved, saved, S::problem(P::failedRetryable()), {}},
        {"no confirmation repeats the false saved",
         feed(waiting(kBusyReason), {notSaved}),
         I::micTappedWhileWaiting(),
         S::problem(P::notSaved()),
         {}},
        {"Retry", failedUnsaved, I::button(BubbleButton::retry), S::problem(P::notSaved()), {E::retry()}},
        {"Discard", failedUnsaved, I::button(BubbleButton::discard), S::hidden(), {E::discard()}},
        {"no close button", failedUnsaved, I::closeClicked(), S::problem(P::notSaved()), {}},
        {"a final's write changes no text", finalOf("Hi"), notSaved, S::final("Hi"), {}},
        {"the next take starts clean",
         feed(failedUnsaved, {I::takeStarted(), to(TakeState::stopping())}),
         retryableFailure,
         S::problem(P::failedRetryable()),
         {}},
    });
    const BubblePresentation card = P::notSaved().presentation();
    EXPECT_EQ(card.body, "Something went wrong \u2014 your recording couldn't be saved");
    // Retry comes first and Discard second, as on the card for a failure whose recording was
    // saved, so the buttons don't move when one card turns into the other.
    EXPECT_EQ(card.buttons, (std::vector<BubbleButton>{BubbleButton::retry, BubbleButton::discard}));
    EXPECT_FALSE(card.title);
}

}  // namespace bubble_model_test
}  // namespace veska
