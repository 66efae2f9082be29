#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VeskaApp/Coordinator/BubbleHeader.h"
#include "VeskaApp/Coordinator/CoordinatorEffect.h"
#include "VeskaApp/Coordinator/CoordinatorInput.h"
#include "VeskaApp/Coordinator/FinalPlanner.h"
#include "VeskaCore/StateMachine/TakeState.h"
#include "VeskaCore/Support/Url.h"

namespace veska {

// The take coordinator's decisions: turns shortcut gestures and commands into take operations, applies each
// change the take controller publishes (to the bubble, the capture, the final's route, the log), and keeps the
// views' header and tick in step. (state, one input, the facts of the moment, the monotonic time in ns) ->
// the next state and the effects to carry out, in order.
//
// A value with no clock, no I/O and no callbacks: time is an input, and whatever the world answers (the focus
// probe, the hub, an insertion, the keys' release) comes back as an input of its own. Not thread-safe: the owner
// feeds one input at a time and carries out a step's effects before the next input.
class TakeCoordinator {
public:
    // How often the start focus's wait asks whether the start press is still down: nothing needs that focus
    // soon, and a held push-to-talk key would otherwise be asked for a hundred times in the take's first second.
    static constexpr std::uint64_t startFocusPollMs = 50;

    // Whether a final from a take in which no speech was heard is dropped: the self-test's recording, played
    // in place of the microphone, skips the gate.
    enum class SpeechGate : std::uint8_t { applied, skipped };

    // `server` and `retention`: those of the controller the owner made first.
    TakeCoordinator(Url server, RetentionPolicy retention, SpeechGate speechGate);

    std::vector<CoordinatorEffect> handle(const CoordinatorInput& input, const CoordinatorFacts& facts,
                                          std::uint64_t nowNs);

    // The tick's step while the bubble hides itself: the insert fade's opacity moves every frame, and the copy
    // flash and the no-text note end at a deadline this close.
    static constexpr std::uint64_t fadeTickNs = 100'000'000;
    // The step of the shown times: the elapsed time and a retry's countdown show whole seconds.
    static constexpr std::uint64_t secondTickNs = 1'000'000'000;

    static bool isLive(const TakeState& state);
    // Whether anything on screen moves with time: the live take's elapsed time (until the cap's text replaces
    // it), a bubble that hides itself (copied, inserted and fading, no text) or a card that counts down to its
    // retry.
    static bool needsTick(bool live, const CoordinatorFacts::Bubble& bubble);
    // When the next tick is due, seen at `nowNs`: the first moment anything on screen can show something else.
    // The live take's elapsed time turns at each whole second since `liveSinceNs` (the capture's start), a retry's
    // countdown likewise (a second on from `nowNs` once no take is live), and a bubble that hides itself needs
    // the fade's step. None while nothing moves; else always later than `nowNs`.
    static std::optional<std::uint64_t> nextTickNs(bool live, std::optional<std::uint64_t> liveSinceNs,
                                                   const CoordinatorFacts::Bubble& bubble, std::uint64_t nowNs);

    const TakeState& takeState() const { return takeState_; }
    // A start is under way (counted: a discard-and-start-new may begin a second before the first returned).
    bool starting() const { return startsPending_ > 0; }
    std::uint64_t take() const { return takeSerial_; }
    std::optional<std::uint64_t> lastFinalLatency() const { return lastFinalLatency_; }
    // Whether the bubble still shows final `takeId`.
    bool showsTake(const std::string& takeId) const { return bubbleTakeId_ == takeId; }
    // The microphone feeds the take as the user sees it: a live take, or one that waits for the service and was
    // not stopped. A tap or click then stops it.
    bool capturing() const;
    bool captureRunning() const { return captureRunning_; }
    bool ticking() const { return tickDueNs_.has_value(); }
    // When the tick asked for last is due (none when stopped or fed since).
    std::optional<std::uint64_t> tickDueNs() const { return tickDueNs_; }
    BubbleHeader::Facts headerFacts(const CoordinatorFacts::Bubble& bubble, std::uint64_t nowNs) const;

private:
    using Effect = CoordinatorEffect;
    using Effects = std::vector<CoordinatorEffect>;
    using Input = CoordinatorInput;

    // A final between its completion and its route: it waits for the start focus or the hub's answer.
    struct PendingFinal {
        TakeStateChange change;
        std::string text;
        std::vector<std::vector<std::int64_t>> uncertain;
        FinalPlanner::Plan plan;
        std::string takeId;
        std::optional<std::uint64_t> latencyMs;
        enum class Waits : std::uint8_t { focus, hub } waits = Waits::focus;
    };
    // A final that waits for the keys before it goes into the field.
    struct HeldInsertion {
        std::string takeId;
        std::string text;
        std::vector<std::vector<std::int64_t>> uncertain;
        std::uint64_t foundDownNs = 0;
    };

    void gesture(HotkeyAction action, const CoordinatorFacts& facts, std::uint64_t nowNs, Effects& out);
    void command(const AppCommand& command, const CoordinatorFacts& facts, std::uint64_t nowNs, Effects& out);
    void start(TakeOrigin origin, const CoordinatorFacts& facts, Effects& out);
    void stop(std::uint64_t nowNs, Effects& out);
    void cancel(Effects& out);
    void startReturned(std::uint64_t take, std::uint64_t nowNs, Effects& out);
    // Hands the held capture to the controller when the take's first attempt made it live, else ends it.
    void releaseAfterOutcome(Effects& out);
    void takeChanged(const CoordinatorInput::TakeChanged& input, const CoordinatorFacts& facts, std::uint64_t nowNs,
                     Effects& out);
    void completed(const CoordinatorInput::TakeChanged& input, const CoordinatorFacts& facts, std::uint64_t nowNs,
                   Effects& out);
    // Goes on with the pending final as far as it can without an answer; false while it waits for one.
    bool route(const CoordinatorFacts& facts, std::uint64_t nowNs, Effects& out);
    void fallback(const CoordinatorFacts& facts, std::uint64_t nowNs, Effects& out);
    // The end of a take change's step: the observer, then the views.
    void endOfChange(const TakeStateChange& change, Effects& out);
    void logTakeChange(const CoordinatorInput::TakeChanged& input, Effects& out);
    void bubbleEffects(const std::vector<BubbleEffect>& effects, const CoordinatorFacts& facts, Effects& out);
    void readStartFocus(Effects& out);
    void startFocusRead(const CoordinatorInput::StartFocusRead& input, const CoordinatorFacts& facts,
                        std::uint64_t nowNs, Effects& out);
    void insertionFinished(const CoordinatorInput::InsertionFinished& input, Effects& out);
    void refresh(const CoordinatorFacts& facts, std::uint64_t nowNs, Effects& out);
    void endCapture(Effects& out);
    // The microphone ended or never started: the bubble is told, and a live take ends with what it has.
    void captureLost(std::uint64_t nowNs, Effects& out);
    void stopIfLiveWithoutCapture(std::uint64_t nowNs, Effects& out);
    void markStopped(std::uint64_t nowNs);
    bool keepsCapturingWhileWaiting() const;
    bool startUnreported() const;
    void writeHeldEntry(Effects& out);
    static std::uint64_t millisecondsBetween(std::uint64_t startNs, std::uint64_t nowNs);

    SpeechGate speechGate_;
    Url controllerServer_;
    RetentionPolicy controllerRetention_;
    bool tickAllowed_ = false;
    // The due time of the RunTick asked for and not yet fed.
    std::optional<std::uint64_t> tickDueNs_;

    TakeState takeState_ = TakeState::idle();
    std::uint32_t startsPending_ = 0;
    // Raised at each take start: whatever comes back late (a start's return, the start focus, the capture's
    // news) belongs only to the take it was asked for.
    std::uint64_t takeSerial_ = 0;
    TakeOrigin origin_ = TakeOrigin::icon;
    // The capture of take captureTake_ is open (started and not stopped), and running (its source has not ended).
    bool captureOpen_ = false;
    bool captureRunning_ = false;
    std::uint64_t captureTake_ = 0;
    // The current take's first attempt has an outcome the coordinator has seen (a state past connecting), and
    // its start returned before that outcome came: the capture is released or ended with it.
    bool outcomeSeen_ = false;
    bool releaseAtOutcome_ = false;
    std::optional<std::uint64_t> captureStartedAtNs_;
    std::uint64_t captureDurationMs_ = 0;
    std::optional<std::uint64_t> stoppedAtNs_;
    // The current take was asked to stop (by the user, its source's end, or for lack of capture).
    bool stopGiven_ = false;
    // The start focus is read once the shortcut's keys are up (its grab makes toolkits hide their focus), or
    // when the final comes first.
    bool startFocusTaken_ = false;
    std::optional<std::int32_t> startPid_;
    std::optional<std::string> startAppName_;
    std::optional<std::string> language_;
    std::optional<std::string> bubbleTakeId_;
    std::optional<std::uint64_t> lastFinalLatency_;
    std::optional<PendingFinal> pendingFinal_;
    std::optional<HeldInsertion> heldInsertion_;
    bool entryHeld_ = false;
    // The finals sent into the field whose insertion has not ended, with their text for the clipboard should it
    // fail once the bubble has moved on.
    struct Insertion {
        std::string takeId;
        std::string text;
    };
    std::vector<Insertion> insertions_;
};

}  // namespace veska
