#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeskaCore/StateMachine/TakeState.h"
#include "VeskaUiModel/Bubble/BubbleEffect.h"
#include "VeskaUiModel/Bubble/BubbleInput.h"
#include "VeskaUiModel/Bubble/BubblePresentation.h"
#include "VeskaUiModel/Bubble/BubbleState.h"
#include "VeskaUiModel/Uncertain/UncertainSegment.h"
#include "VeskaUiModel/Uncertain/UncertainText.h"

namespace veska {

// The state machine behind the floating bubble: what one take shows, from the live transcript to the final
// text, its copy flash or fade after insertion, the no-text note and the problem cards.
//
// A plain value with no clock, timer or I/O: its owner feeds one input at a time with the current monotonic time
// in milliseconds, publishes `state()` and carries out the returned effects (at most one per input). Timed states
// end on a later tick whose time reaches their deadline. An input that does not fit the current state changes
// nothing and returns nothing; the machine never fails. Not thread-safe: one owner, one thread.
class BubbleModel {
public:
    // How long the copy flash and the no-text note stay.
    static constexpr std::uint64_t flashMs = 1200;
    // A failure whose reason begins with this shows the short no-text note rather than a card.
    static constexpr std::string_view emptyFinalReason = "No text came back";

    BubbleModel() = default;

    std::vector<BubbleEffect> handle(const BubbleInput& input, std::uint64_t nowMs);

    const BubbleState& state() const { return state_; }
    // The ten-minute cap was reached in this take.
    bool capReached() const { return capReached_; }
    // Word is still busy with the final text: the bubble says so and does not copy on click.
    bool wordBusy() const { return wordBusy_; }
    // A note of the Word integration shown under the final text.
    const std::optional<std::string>& finalNote() const { return finalNote_; }

    // The card to draw: a problem card, the no-text note, or "Word is busy…" over the final text; none otherwise.
    std::optional<BubblePresentation> presentation() const;
    // The final, copied or inserted text cut into plain and uncertain runs; empty in every other state.
    std::vector<UncertainSegment> finalSegments() const;
    UncertainRangeList highlightRanges() const;
    // The insert fade's opacity while inserted; 1 otherwise.
    double opacity(std::uint64_t nowMs) const;
    bool isCopyable() const;
    bool showsClose() const;

private:
    friend class BubbleStep;

    // The text that final, copied and inserted show.
    const std::string* shownText() const;

    BubbleState state_;
    TakeState takeState_;
    bool stopped_ = false;                 // the user ended recording (stop, or the cap)
    std::uint64_t reconnectAttempts_ = 0;  // retry states entered before the stop
    // Whether the take's microphone records: while it does, a take still connecting already records.
    enum class Capture : std::uint8_t { notStarted, running, ended };
    Capture capture_ = Capture::notStarted;
    // The last write of the take's recording failed: no card may say it is saved.
    bool recordingNotSaved_ = false;
    std::string committed_;
    std::string tentative_;
    bool capReached_ = false;
    UncertainRangeList finalUncertain_;
    bool wordBusy_ = false;
    std::optional<std::string> finalNote_;
};

}  // namespace veska
