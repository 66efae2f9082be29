/*
 * Builds inputs and ready-made models for the bubble tests, so that a test can begin in a given
 * state with one call. Small wrappers turn take changes into bubble inputs; after() feeds a list
 * of them to a new model, and feed() continues from an existing one. The starting points are
 * chained from these two: recording() leads to finalOf(), which leads on to the copied, inserted
 * and busy-word models. By default everything happens at 1000 ms, so timed states reached here
 * count from that moment.
 */
#pragma once

// Inputs and starting points shared by the bubble machine's tests. The texts are written out here byte for byte,
// so a changed product text shows up as a failing row.

#include <cstdint>
#include <string>
#include <vector>

#include "Bubble/BubblePrinters.h"
#include "VeskaUiModel/Bubble/BubbleModel.h"

namespace veska::bubble_test {

using S = BubbleState;
using I = BubbleInput;
using E = BubbleEffect;
using P = BubbleProblem;
using Effects = std::vector<BubbleEffect>;

inline const std::string kStarting = "Starting mic\u2026 please wait";
inline const std::string kRecording = "Recording \u2014 speak now";
inline const std::string kFinishing = "Finishing transcription\u2026";
inline const std::string kCap = "Dictation limit reached (10 min) \u2014 transcribing recorded speech";
inline const std::string kClickToCopy = "Click to copy";
inline const std::string kBusyReason = "Server busy \u2014 your recording is waiting";
inline const std::string kLostReason = "Connection lost \u2014 your recording is waiting";

// The attempt number is the count of reconnects so far, starting at 1: the first retry during
// recording reads "(attempt 1)".
inline std::string reconnecting(int attempt) {
    return "Recording \u2014 keep talking \u00B7 reconnecting\u2026 (attempt " + std::to_string(attempt) +
           ") \u00B7 audio safe";
}
inline std::string queuedStatus(int position) {
    return "Server busy \u2014 transcription will be ready shortly (#" + std::to_string(position) + " in line)";
}

// The machine reads only the target of a state change.
inline BubbleInput to(TakeState state) {
    // Idle is only a filler for the state being left; any other value would do as well.
    return I::take(TakeStateChange::stateChanged(TakeState::idle(), std::move(state)));
}
// The preview may be left out. When it is given, the model shows it after the tentative text:
// "the" with preview "report" is displayed as "the report".
inline BubbleInput textUpdate(std::string committed, std::string tentative, std::string preview = "") {
    RenderedOutput output;
    output.committedText = std::move(committed);
    output.tentativeText = std::move(tentative);
    output.previewText = std::move(preview);
    return I::take(TakeStateChange::textUpdated(std::move(output)));
}
inline BubbleInput queueProgress(std::uint32_t position, std::uint32_t ahead) {
    return I::take(TakeStateChange::queueProgress(position, ahead));
}
inline BubbleInput completed(std::string text) { return I::take(TakeStateChange::completed(std::move(text))); }
inline BubbleInput paragraphs(std::string text, UncertainRangeList ranges) {
    return I::take(TakeStateChange::paraEnded(ParaResult::paragraphs(std::move(text), std::move(ranges))));
}

// Effects returned by handle() are dropped, so a test that cares about them must call handle()
// itself. All inputs share one time, so no time passes between them.
inline BubbleModel after(const std::vector<BubbleInput>& inputs, std::uint64_t nowMs = 1000) {
    BubbleModel model;
    for (const BubbleInput& input : inputs) {
        model.handle(input, nowMs);
    }
    return model;
}

// Takes the model by value and returns the changed copy, so the caller's model keeps its state and
// can be fed along several paths. If the model was built at another time, pass a matching nowMs.
inline BubbleModel feed(BubbleModel model, const std::vector<BubbleInput>& inputs, std::uint64_t nowMs = 1000) {
    for (const BubbleInput& input : inputs) {
        model.handle(input, nowMs);
    }
    return model;
}

// ---- Starting points, each reached through the machine's own inputs -------------------------------------------

inline BubbleModel recording() {
    return after({I::takeStarted(), to(TakeState::connecting()), to(TakeState::recording())});
}
inline BubbleModel finalOf(const std::string& text) {
    return feed(recording(), {to(TakeState::stopping()), completed(text)});
}
// The ranges go in before the completed text, the same order as in a real take's script; they must
// be there when the final text arrives.
inline BubbleModel finalWithUncertain(const std::string& text, UncertainRangeList ranges) {
    return feed(recording(), {to(TakeState::stopping()), I::uncertain(std::move(ranges)), completed(text)});
}
inline BubbleModel wordBusyFinal(const std::string& text) { return feed(finalOf(text), {I::wordHold()}); }
// The click happens at 1000, so with the 1200 ms flash the copied state ends at 2200.
inline BubbleModel copiedOf(const std::string& text) { return feed(finalOf(text), {I::bodyClicked()}); }
inline BubbleModel insertedOf(const std::string& text) { return feed(finalOf(text), {I::inserted(1200)}); }
// Uses a final of nothing but white space, which must count as no text just as an empty one does.
inline BubbleModel noText() { return feed(recording(), {to(TakeState::stopping()), completed("  \n")}); }
inline BubbleModel waiting(const std::string& reason) { return feed(recording(), {to(TakeState::waiting(reason))}); }
inline BubbleModel confirming(const std::string& reason) { return feed(waiting(reason), {I::micTappedWhileWaiting()}); }
// The stop has to come first: while recording, a retry keeps the bubble live and only changes its
// status line, and the retry card would not appear.
inline BubbleModel retryingAfterStop(std::uint64_t delayMs) {
    return feed(recording(), {to(TakeState::stopping()), to(TakeState::retryingBusy(delayMs))});
}
inline BubbleModel failedRetryable() {
    return feed(recording(), {I::takeFailed("Transcription failed", true, std::nullopt)});
}
// Pass std::nullopt for a refusal without an error code. The false marks the failure as not
// retryable, which keeps it apart from failedRetryable().
inline BubbleModel terminal(std::optional<std::string> code) {
    return feed(recording(), {I::takeFailed("Refused", false, code)});
}
// Starts from a new model, not from recording(), because this card comes up before any take
// exists.
inline BubbleModel micAccessOff() { return after({I::micDenied()}); }
inline BubbleModel updateNeeded() { return after({I::updateNeeded()}); }

}  // namespace veska::bubble_test
