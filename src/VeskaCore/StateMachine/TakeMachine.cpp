/*
 * Drives a take from start to delivered text as a state machine that performs no I/O itself. Each
 * transition copies the state into a Step, dispatches the input to its handler, and returns the
 * next state with an ordered list of effects for the owner. Facts that outlive a step, such as
 * buffered audio, failure counts and deadlines, live in the context, which handlers change in
 * place. Failures lead to a quick retry, to slow waiting or to a final failure, and the buffered
 * frames are replayed on the next connection. Deadlines are normalised after each step so that
 * nextDeadlineNs() reports just those still relevant.
 */
#include "VeskaCore/StateMachine/TakeMachine.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "VeskaCore/Model/ApiCompat.h"
#include "VeskaCore/Model/ErrorEvent.h"
#include "VeskaCore/Model/ParaText.h"
#include "VeskaCore/Model/VeskaEndpoints.h"
#include "VeskaCore/Support/Saturating.h"
#include "VeskaCore/Support/Unicode.h"

namespace veska {
namespace {

constexpr std::string_view kServerBusyWaiting = "Server busy — your recording is waiting";
constexpr std::string_view kConnectionLostWaiting = "Connection lost — your recording is waiting";
constexpr std::string_view kNoTextCameBack = "No text came back — Retry";
constexpr std::string_view kTranscriptionDidNotArrive = "Transcription didn't arrive — Retry";

constexpr std::uint16_t kNormalClose = 1000;
constexpr double kSpeechSecondsForEmptyFinal = 3.0;
// The streak is raised before it is compared, so failures one to four are retried quickly and the
// fifth sends the take to waiting.
constexpr std::int64_t kStreakBeforeWaiting = 5;

// The shortest base delay: a service hint of 0 or 200 ms still gives a base of 1000 ms.
constexpr std::uint64_t kRetryFloorMs = 1000;
constexpr std::uint64_t kRetrySpreadMs = 300;
constexpr std::uint64_t kWaitingRetryBaseMs = 30000;
constexpr std::uint64_t kWaitingRetrySpreadMs = 3000;
// Service hints beyond this are treated as this: the jitter arithmetic is signed 64-bit, and base plus spread
// must stay inside it whatever the service sends.
constexpr std::uint64_t kMaxRetryBaseMs = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) -
                                          kRetrySpreadMs;

// Matched against both the reason of a 1008 close and the code of an error event.
constexpr std::array<std::string_view, 3> kTerminalErrorCodes = {ErrorEvent::badStartCode, ErrorEvent::badFrameCode,
                                                                 ErrorEvent::tooLongCode};

// Decides the fate of the audio as well: fail() keeps the buffered frames when a retry is allowed
// and drops them when it is refused.
enum class UserRetry { allowed, refused };

// After these codes a replay of the same audio cannot succeed.
UserRetry userRetryUnlessTerminal(std::string_view code) {
    const bool terminal = std::find(kTerminalErrorCodes.begin(), kTerminalErrorCodes.end(), code) !=
                          kTerminalErrorCodes.end();
    return terminal ? UserRetry::refused : UserRetry::allowed;
}

// A service in maintenance is retried at its own pace for as long as it takes; it never counts towards
// waiting.
enum class BusyKind { ordinary, maintenance };

BusyKind busyKind(const std::optional<std::string>& reason) {
    // An absent reason compares unequal to the text, so it counts as ordinary.
    return reason == "maintenance" ? BusyKind::maintenance : BusyKind::ordinary;
}

// A close reason the peer left empty says no more than an absent one, so both get the fallback text.
std::string reasonOr(const std::optional<std::string>& reason, std::string_view fallback) {
    if (reason && !reason->empty()) {
        return *reason;
    }
    return std::string(fallback);
}

// The connect deadline counts until the service answers the attempt: in connecting, and in stopping when the
// stop came before the service acknowledged the stream. The upgrade alone is no answer.
bool connectDeadlineApplies(const TakeState& state, const TakeMachineContext& context) {
    // ClockAdvance uses this test to fire the deadline and normalizeDeadlines() uses it to clear
    // one, so the two cannot disagree about when it counts.
    return (state.is<TakeState::Connecting>() || state.is<TakeState::Stopping>()) && !context.connectionEnded &&
           !context.admittedOnConnection && context.connectDeadlineNs.has_value();
}

// One step of the machine: the next state and the effects accumulate here while the routines run.
class Step {
public:
    // The state is copied but the context is held by reference: changes to the context take effect
    // at once and are not undone if a handler returns early.
    Step(const TakeState& state, TakeMachineContext& context) : next_(state), context_(context) {}

    TakeMachine::Transition finish() && { return {std::move(next_), std::move(effects_)}; }

    void handle(const TakeInput& input) {
        std::visit([this](const auto& value) { on(value); }, input.value());
    }

    // Audio is taken apart here so that its frame can be moved into the buffer; the other inputs
    // go through the const overload.
    void handle(TakeInput&& input) {
        if (auto* audio = std::get_if<TakeInput::Audio>(&input.value())) {
            onAudio(std::move(audio->frame));
        } else {
            handle(std::as_const(input));
        }
    }

private:
    std::uint64_t now() const { return context_.clock->nowNanoseconds(); }

    void emit(TakeEffect effect) { effects_.push_back(std::move(effect)); }

    // ---- Shared routines ----------------------------------------------------------------------------------

    void beginConnection() {
        // Resets what belongs to a single connection. The buffered frames, languages, stop
        // request, failure streak, outage start and slow-attempt flag are left alone, because they
        // must carry over from one attempt to the next.
        context_.isTransportConnected = false;
        context_.admittedOnConnection = false;
        context_.stopSentOnConnection = false;
        context_.stopSafetyDisarmed = false;
        context_.stopSafetyDeadlineNs.reset();
        context_.connectDeadlineNs = saturating::add(now(), TakeMachine::connectTimeoutNs);
        context_.connectionEnded = false;
        context_.busyOnConnection = false;
        context_.committedOnConnection = false;
        context_.paraOnConnection = false;
        context_.lastRetryAfterMs = 0;
        context_.lastBusyReason.reset();
        context_.lastErrorWasRetryable = false;
        emit(TakeEffect::connect(VeskaEndpoints::makeWebSocketHeaders({})));
    }

    void connectAgain() {
        next_ = TakeState::connecting();
        beginConnection();
    }

    void requestStop() {
        // The first stop wins: a cap that is reached after the user's stop, or a second stop call,
        // must not send another stop message.
        if (context_.wasStopped) {
            return;
        }
        context_.wasStopped = true;
        // This also covers a connection that has reported busy, since onBusy() clears the flag.
        // The remembered wasStopped then makes TransportConnected send the stop on the next
        // connection.
        if (!context_.isTransportConnected) {
            return;  // Sent once the connection comes up.
        }
        // A queued take keeps its place while stopping, so it gets a state of its own, which
        // onAdmitted() later turns into stopping.
        if (next_.is<TakeState::Queued>()) {
            next_ = TakeState::queuedStopping();
            emit(TakeEffect::sendStop());
        } else if (next_.is<TakeState::Connecting>() || next_.is<TakeState::Recording>()) {
            next_ = TakeState::stopping();
            emit(TakeEffect::sendStop());
        }
    }

    void armStopSafetyIfDue() {
        // The timer needs both the delivered stop and the service's admission, which may come in
        // either order, so the handlers of both call this. A deadline already set is left as it
        // is, so a repeated ack does not extend it.
        if (next_.is<TakeState::Stopping>() && context_.stopSentOnConnection && context_.admittedOnConnection &&
            !context_.stopSafetyDisarmed && !context_.connectionEnded && !context_.stopSafetyDeadlineNs) {
            context_.stopSafetyDeadlineNs = saturating::add(now(), TakeMachine::stopSafetyTimeoutNs);
        }
    }

    // Ends the paragraph tail and the connection it kept open.
    void endParaTail(ParaResult result) {
        context_.paraTail = false;
        context_.paraFinalRaw.reset();
        context_.paraDeadlineNs.reset();
        // Effects run in order, so the result is reported before the connection is closed.
        emit(TakeEffect::paraEnded(std::move(result)));
        closeConnection("para");
    }

    void closeConnection(std::string_view reason) {
        // Marked ended before the owner acts on the close, so the close report that may follow
        // finds the connection already ended and is not handled as a new failure.
        context_.connectionEnded = true;
        context_.isTransportConnected = false;
        emit(TakeEffect::closeTransport(kNormalClose, std::string(reason)));
    }

    void fail(std::string message, UserRetry retry, std::optional<std::string> code, std::optional<ApiInfo> apiInfo) {
        const bool retryable = retry == UserRetry::allowed;
        context_.failureRetryable = retryable;
        context_.failureCode = std::move(code);
        context_.failureApiInfo = std::move(apiInfo);
        // With a retry refused nothing will replay the audio, so it is released here.
        if (!retryable) {
            context_.bufferedFrames.clear();
        }
        // The state takes a copy because the effect on the next line moves the message away.
        next_ = TakeState::failed(message);
        emit(TakeEffect::failed(std::move(message)));
    }

    // A failure the user may retry that keeps the take's audio for the replay.
    void failKeepingAudio(std::string message, std::optional<std::string> code) {
        fail(std::move(message), UserRetry::allowed, std::move(code), std::nullopt);
    }

    std::uint64_t retryDelayMs() const {
        // The service's hint is raised to the floor and then capped: 0 gives a base of 1000, 5000
        // stays 5000, and a hint above the cap becomes kMaxRetryBaseMs. The jitter is applied to
        // that base.
        const std::uint64_t base = std::min(std::max(context_.lastRetryAfterMs, kRetryFloorMs), kMaxRetryBaseMs);
        return context_.rng->jitter(base, kRetrySpreadMs);
    }

    void enterWaiting(std::string_view reason) {
        context_.hasReplay = true;
        // An outage start left in place would let the next ClockAdvance send the slow attempt
        // straight back to waiting, before the service had a chance to answer.
        context_.networkDropStartTimeNs.reset();
        // When a close or an error led here the connection is already gone, and a second close
        // effect would be pointless. It is still open when the outage window runs out during a
        // connection attempt.
        if (!context_.connectionEnded) {
            closeConnection("waiting");
        }
        const std::uint64_t delay = context_.rng->jitter(kWaitingRetryBaseMs, kWaitingRetrySpreadMs);
        next_ = TakeState::waiting(std::string(reason));
        emit(TakeEffect::scheduleRetry(delay));
    }

    void applyBusyFailure(BusyKind kind) {
        const bool maintenance = kind == BusyKind::maintenance;
        context_.hasReplay = true;
        // Maintenance leaves the streak unchanged. For an ordinary busy answer a streak of 3
        // becomes 4 and gives another quick retry, while 4 becomes 5 and leads to waiting.
        if (!maintenance) {
            ++context_.failureStreak;
        }
        // An attempt made out of waiting goes back there on its first failure, whichever kind of
        // busy it met.
        if (context_.slowAttempt || (!maintenance && context_.failureStreak >= kStreakBeforeWaiting)) {
            enterWaiting(kServerBusyWaiting);
            return;
        }
        const std::uint64_t delay = retryDelayMs();
        next_ = TakeState::retryingBusy(delay);
        emit(TakeEffect::scheduleRetry(delay));
    }

    void applyBusyFailureOfConnection() { applyBusyFailure(busyKind(context_.lastBusyReason)); }

    void applyNetworkDrop() {
        const std::uint64_t current = now();
        // The first drop of an outage fixes the start and later ones keep it, so the window
        // measures the whole outage and not the time since the latest attempt.
        if (!context_.networkDropStartTimeNs) {
            context_.networkDropStartTimeNs = current;
        }
        ++context_.failureStreak;
        // Any one of three reasons ends the quick retries: the attempt was already a slow one, the
        // streak has reached five, or the outage has lasted the full window.
        if (context_.slowAttempt || context_.failureStreak >= kStreakBeforeWaiting || outageWindowPassed(current)) {
            enterWaiting(kConnectionLostWaiting);
            return;
        }
        const std::uint64_t delay = retryDelayMs();
        next_ = TakeState::retryingOffline(delay);
        emit(TakeEffect::scheduleRetry(delay));
    }

    void replayAfterNetworkDrop() {
        context_.hasReplay = true;
        applyNetworkDrop();
    }

    bool outageWindowPassed(std::uint64_t current) const {
        const auto& start = context_.networkDropStartTimeNs;
        // The times are unsigned, so a clock reading before the start would wrap to a huge
        // difference; the comparison ahead of the subtraction rules that out. An outage exactly as
        // long as the window counts as passed.
        return start && current >= *start && current - *start >= TakeMachine::networkWindowNs;
    }

    // Called when the service lets the stream into recording, or from the queue into stopping.
    // Earlier failures stop counting then, and a later drop starts a fresh streak and a fresh
    // window.
    void acceptStream() {
        context_.failureStreak = 0;
        context_.networkDropStartTimeNs.reset();
        context_.slowAttempt = false;
    }

    // Marks the connection ended for an input that reports its end; false when it had ended already.
    bool endConnectionFromOutside() {
        // Cleared even when the end was already known, so that no handler goes on sending to the
        // connection.
        context_.isTransportConnected = false;
        if (context_.connectionEnded) {
            return false;
        }
        context_.connectionEnded = true;
        return true;
    }

    // ---- Take start, audio, stop, cancel, discard ---------------------------------------------------------

    void on(const TakeInput::StartTake& input) {
        // A waiting take still holds audio that has not been transcribed, and the resets below
        // would erase it. The start is ignored until the take leaves waiting.
        if (next_.isWaiting()) {
            return;
        }
        // The previous take may still hold its connection open for paragraphs. Ending that first
        // puts its paraEnded and close effects ahead of the new connect.
        if (context_.paraTail) {
            endParaTail(ParaResult::missed(ParaMiss::newTake));
        }
        context_.paraAwaited = false;
        context_.textDelivered = false;
        context_.langs = input.langs;
        context_.bufferedFrames.clear();
        context_.hasReplay = false;
        context_.wasStopped = false;
        context_.hasSpeech = false;
        context_.failureRetryable = false;
        context_.capReached = false;
        context_.slowAttempt = false;
        context_.isTransportConnected = false;
        context_.nonSilentSpeechSeconds = 0;
        context_.speechFrameCount = 0;
        context_.failureStreak = 0;
        context_.lastRetryAfterMs = 0;
        context_.networkDropStartTimeNs.reset();
        context_.failureCode.reset();
        context_.failureApiInfo.reset();
        context_.lastBusyReason.reset();
        // The lines above cleared what belongs to the take; this call clears what belongs to the
        // connection and sets its deadline.
        connectAgain();
    }

    void on(const TakeInput::Audio& input) { onAudio(input.frame); }

    void onAudio(AudioFrame frame) {
        if (context_.wasStopped) {
            return;
        }
        // The frame that finds the buffer full is dropped and stops the take, so the buffer does
        // not grow past maxBufferedFrames.
        if (static_cast<std::int64_t>(context_.bufferedFrames.size()) >= TakeMachine::maxBufferedFrames) {
            context_.capReached = true;
            requestStop();
            return;
        }
        // The live send gets a copy because the frame is also buffered. While the take is retrying
        // or waiting nothing is sent, and the frame reaches the service through the replay once a
        // connection is up.
        if (context_.isTransportConnected &&
            (next_.is<TakeState::Queued>() || next_.is<TakeState::Connecting>() || next_.is<TakeState::Recording>())) {
            emit(TakeEffect::sendAudio(frame));
        }
        context_.bufferedFrames.push_back(std::move(frame));
    }

    void on(const TakeInput::StopTake&) { requestStop(); }

    void on(const TakeInput::TenMinuteCapReached&) {
        // A cap reached after the user's own stop did not end the take, so the flag is left
        // unchanged.
        if (!context_.wasStopped) {
            context_.capReached = true;
        }
        requestStop();
    }

    void on(const TakeInput::CancelTake&) {
        // Cancelling works from any state and emits the close without checking whether a
        // connection is up.
        next_ = TakeState::idle();
        emit(TakeEffect::closeTransport(kNormalClose, "cancelled"));
        context_.bufferedFrames.clear();
        context_.hasReplay = false;
        context_.wasStopped = false;
    }

    void on(const TakeInput::UserDiscardRequested&) {
        next_ = TakeState::idle();
        emit(TakeEffect::closeTransport(kNormalClose, "discarded"));
        // Besides what a cancel does, this withdraws the retry that an earlier failure offered.
        context_.failureRetryable = false;
        context_.bufferedFrames.clear();
        context_.hasReplay = false;
        context_.wasStopped = false;
    }

    // ---- The connection -----------------------------------------------------------------------------------

    void on(const TakeInput::TransportConnected&) {
        // A late report for a connection already given up must not start a stream on it.
        if (context_.connectionEnded) {
            return;
        }
        context_.isTransportConnected = true;
        context_.lastRetryAfterMs = 0;
        // A take that is no longer connecting, for example because it was cancelled meanwhile,
        // sends no start message.
        if (!next_.is<TakeState::Connecting>()) {
            context_.connectDeadlineNs.reset();
            return;
        }
        // The connect deadline stays armed until the service answers the start message (ack, admitted or
        // queued): a service that completes the upgrade and then says nothing is a connect timeout, not a
        // take that waits forever.
        emit(TakeEffect::sendStart(context_.clientIdentifier, context_.langs, context_.hasReplay));
        // The order of the effects matters: the start message opens the stream, the old interim
        // text is cleared, the buffered audio follows, and a pending stop goes last.
        emit(TakeEffect::clearInterim());
        // This applies to a first connection too, since frames recorded while it was being opened
        // are in the buffer. They are copied, not moved, because another drop may require the same
        // audio again.
        if (!context_.bufferedFrames.empty()) {
            emit(TakeEffect::replayBuffer(context_.bufferedFrames, TakeEffect::ReplayBuffer::speedLimit));
        }
        // The stop was requested before the connection was up, so the take goes straight to
        // stopping without passing through recording.
        if (context_.wasStopped) {
            next_ = TakeState::stopping();
            emit(TakeEffect::sendStop());
        }
    }

    void on(const TakeInput::StopDelivered&) {
        // A service that reported busy will not produce a final here, so the delivery of the stop
        // starts no wait for one.
        if (context_.connectionEnded || context_.busyOnConnection) {
            return;
        }
        context_.stopSentOnConnection = true;
        armStopSafetyIfDue();
    }

    void on(const TakeInput::TransportClosed& input) {
        if (!connectionEndedNow()) {
            return;
        }
        // Reached just for an end that earlier events have not already explained, so the close
        // code alone picks the cause.
        switch (input.code) {
            case 1000:
                closedNormally();
                return;
            case 1008: {
                // The fallback fills the message and the failure code: without a reason the text
                // reads "Protocol error: bad_request (1008)". The retry decision looks at what the
                // peer sent, not at the fallback.
                const std::string reason = reasonOr(input.reason, "bad_request");
                fail("Protocol error: " + reason + " (1008)", userRetryUnlessTerminal(input.reason.value_or("")),
                     reason, std::nullopt);
                return;
            }
            case 1011:
                closedUnavailable(input.reason);
                return;
            case 1012:
                applyBusyFailure(BusyKind::ordinary);
                return;
            case 1013:
                applyBusyFailure(busyKind(input.reason));
                return;
            default:
                replayAfterNetworkDrop();
                return;
        }
    }

    void on(const TakeInput::TransportError&) {
        if (!connectionEndedNow()) {
            return;
        }
        replayAfterNetworkDrop();
    }

    // The shared head of transportClosed and transportError: true when the end still needs handling by cause.
    bool connectionEndedNow() {
        if (!endConnectionFromOutside()) {
            return false;
        }
        // The text was delivered before the tail began, so losing the connection costs the
        // paragraphs and nothing else; the state stays as it is.
        if (context_.paraTail) {
            context_.paraTail = false;
            context_.paraFinalRaw.reset();
            context_.paraDeadlineNs.reset();
            emit(TakeEffect::paraEnded(ParaResult::missed(ParaMiss::closed)));
            return false;
        }
        // An error event may fail the take while its connection is still open. The close that
        // follows must not replace that failure with a retry.
        if (next_.is<TakeState::Failed>()) {
            return false;
        }
        // Whatever ends the connection of a take that has its text, the take is over: a retry could only
        // deliver the text a second time.
        if (context_.textDelivered) {
            next_ = TakeState::done();
            return false;
        }
        // A busy event received earlier on this connection is a better explanation than the close
        // code, so its reason and retry hint decide.
        if (context_.busyOnConnection) {
            applyBusyFailureOfConnection();
            return false;
        }
        return true;
    }

    // A normal close after the stop that brought no final is the service's way of saying it heard nothing:
    // judged as an empty final would be, so the take ends in a failure to retry or in an empty text, never in
    // a state that shows neither. Before the stop the take simply ends, as it always did.
    void closedNormally() {
        if (next_.is<TakeState::Idle>()) {
            next_ = TakeState::done();
            return;
        }
        // A normal close before the stop ends the take as one after it does: the user is told there was no
        // text (or may retry what was heard), instead of a live take that no longer listens. No final came, so
        // segments the service committed on the way were never made final: speech heard is kept for Retry.
        if (heardSpeech()) {
            failKeepingAudio(std::string(kNoTextCameBack), std::nullopt);
            return;
        }
        // No speech was heard, so nothing is worth replaying. The take completes with an empty
        // text, and textDelivered keeps later reports from delivering again.
        context_.bufferedFrames.clear();
        context_.textDelivered = true;
        next_ = TakeState::done();
        emit(TakeEffect::completed(std::string()));
    }

    // The no-text rule: an empty answer to a take that sounded like speech is a failure the user may retry.
    bool heardSpeechWithoutText() const { return !context_.committedOnConnection && heardSpeech(); }

    bool heardSpeech() const {
        // Either sign is enough. With hasSpeech unset, 2.9 non-silent seconds count as silence and
        // 3.0 as speech.
        return context_.hasSpeech || context_.nonSilentSpeechSeconds >= kSpeechSecondsForEmptyFinal;
    }

    void closedUnavailable(const std::optional<std::string>& reason) {
        // An error event marked retryable makes the close that follows retryable too, even if the
        // close reason does not say so.
        const bool retryable = reason == "transcription_unavailable" || context_.lastErrorWasRetryable;
        if (!retryable) {
            const std::string code = reasonOr(reason, "internal");
            failKeepingAudio("Server error: " + code + " (1011)", code);
            return;
        }
        context_.hasReplay = true;
        // The failure streak is not raised on this path, so it is the slow-attempt flag alone that
        // sends the take to waiting; otherwise a quick retry follows.
        if (context_.slowAttempt) {
            enterWaiting(kServerBusyWaiting);
            return;
        }
        const std::uint64_t delay = retryDelayMs();
        next_ = TakeState::retryingUnavailable(delay);
        emit(TakeEffect::scheduleRetry(delay));
    }

    void on(const TakeInput::HandshakeRejected& input) {
        if (!endConnectionFromOutside() || next_.is<TakeState::Failed>()) {
            return;
        }
        // The order of the tests is the priority: a busy report comes first, then the two statuses
        // a retry cannot cure, and whatever remains is retried as a network drop.
        if (context_.busyOnConnection) {
            applyBusyFailureOfConnection();
        } else if (input.status == 426) {
            failOutdated(std::nullopt);
        } else if (input.status == 403) {
            fail("Handshake failed: 403 forbidden origin", UserRetry::refused,
                 std::string(TakeMachine::forbiddenOriginCode), std::nullopt);
        } else {
            replayAfterNetworkDrop();
        }
    }

    void on(const TakeInput::ClientOutdated& input) {
        if (!endConnectionFromOutside() || next_.is<TakeState::Failed>()) {
            return;
        }
        failOutdated(input.apiInfo);
    }

    void failOutdated(std::optional<ApiInfo> apiInfo) {
        if (!apiInfo) {
            apiInfo = ApiCompat::defaultOutdatedInfo();
        }
        // The same constant serves as message and code. The retry is refused, so the buffered
        // audio is dropped as well.
        fail(std::string(ApiCompat::clientOutdatedError), UserRetry::refused,
             std::string(ApiCompat::clientOutdatedError), std::move(apiInfo));
    }

    // ---- Timers and the user's retry ----------------------------------------------------------------------

    void on(const TakeInput::RetryTimerFired&) {
        // A timer that fires after the take was cancelled or has finished matches neither branch
        // and does nothing.
        if (next_.isRetrying()) {
            connectAgain();
        } else if (next_.isWaiting()) {
            // Must be set before the attempt, so that its first failure leads back to waiting and
            // not to a new series of quick retries. acceptStream() clears it.
            context_.slowAttempt = true;
            connectAgain();
        }
    }

    void on(const TakeInput::UserRetryRequested&) {
        const bool retryableFailure = next_.is<TakeState::Failed>() && context_.failureRetryable;
        // Other states are left untouched, so a retry request cannot restart a take that is
        // recording or already done.
        if (!next_.isWaiting() && !retryableFailure) {
            return;
        }
        if (retryableFailure) {
            // The replay carries the whole take; the stop follows it at once.
            context_.wasStopped = true;
        }
        // The user's request counts as a fresh beginning: streak, outage start and slow flag are
        // cleared, which makes quick retries available again.
        context_.failureStreak = 0;
        context_.networkDropStartTimeNs.reset();
        context_.failureRetryable = false;
        context_.slowAttempt = false;
        context_.hasReplay = true;
        connectAgain();
    }

    void on(const TakeInput::ClockAdvance&) {
        // One reading serves the checks below, so they judge the same moment. Deadlines are
        // inclusive: they fire when the clock equals them.
        const std::uint64_t current = now();
        if (context_.paraTail && context_.paraDeadlineNs && current >= *context_.paraDeadlineNs) {
            endParaTail(ParaResult::missed(ParaMiss::timeout));
        }
        if (connectDeadlineApplies(next_, context_) && current >= *context_.connectDeadlineNs) {
            context_.connectDeadlineNs.reset();
            const bool busy = context_.busyOnConnection;
            // Closing first marks the connection ended, so enterWaiting() does not emit a second
            // close if the failure leads there.
            closeConnection("connect_timeout");
            // A service that said busy but did not close in time is retried as busy, with its own
            // hint, and not counted as a network drop.
            if (busy) {
                applyBusyFailureOfConnection();
            } else {
                replayAfterNetworkDrop();
            }
        }
        // Tested against next_, which the connect timeout above may just have changed. An outage
        // can run out between attempts as well as during one.
        if (next_.is<TakeState::Connecting>() || next_.is<TakeState::RetryingOffline>()) {
            if (outageWindowPassed(current)) {
                enterWaiting(kConnectionLostWaiting);
            }
        } else if (next_.is<TakeState::Stopping>()) {
            // The service took the stop but sent no final in time. The connection is given up and
            // the audio kept, so the user can retry the take.
            if (!context_.connectionEnded && !context_.stopSafetyDisarmed && context_.stopSafetyDeadlineNs &&
                current >= *context_.stopSafetyDeadlineNs) {
                context_.stopSafetyDeadlineNs.reset();
                closeConnection("no_final");
                failKeepingAudio(std::string(kTranscriptionDidNotArrive), std::nullopt);
            }
        }
    }

    // ---- Service events -----------------------------------------------------------------------------------

    void on(const TakeInput::Event& input) {
        // Events still arriving from a connection that was closed or lost must not affect the take
        // or its next attempt.
        if (context_.connectionEnded) {
            return;
        }
        const ServerEvent& event = input.event;
        // During the tail the text is already out, so a paragraph event ends the tail and the
        // other events are ignored.
        if (context_.paraTail) {
            if (const ParaEvent* para = event.get<ParaEvent>()) {
                endParaTail(ParaText::result(*para, context_.paraFinalRaw.value_or("")));
            }
            return;
        }
        if (const AckEvent* ack = event.get<AckEvent>()) {
            onAck(*ack);
        } else if (const QueuedEvent* queued = event.get<QueuedEvent>()) {
            onQueued(*queued);
        } else if (event.get<AdmittedEvent>()) {
            onAdmitted();
        } else if (event.get<SegmentEvent>() || event.get<FusedEvent>()) {
            // Committed text makes an empty final acceptable: heardSpeechWithoutText() then no
            // longer turns it into a failure.
            context_.committedOnConnection = true;
        } else if (const FinalEvent* final = event.get<FinalEvent>()) {
            onFinal(*final);
        } else if (const BusyEvent* busy = event.get<BusyEvent>()) {
            onBusy(*busy);
        } else if (const ErrorEvent* error = event.get<ErrorEvent>()) {
            onError(*error);
        }
    }

    void onAck(const AckEvent& ack) {
        // The field may be absent, which counts as no; onFinal() then does not wait for
        // paragraphs.
        if (ack.para == true) {
            context_.paraOnConnection = true;
        }
        context_.admittedOnConnection = true;
        // In stopping the ack leaves the state alone, but with the stop already delivered it
        // starts the wait for the final.
        if (next_.is<TakeState::Connecting>()) {
            next_ = TakeState::recording();
            acceptStream();
        }
        armStopSafetyIfDue();
    }

    void onQueued(const QueuedEvent& queued) {
        // A queue report updates a take that is queued or connecting and keeps a stop that was
        // already requested. In other states, such as recording, it is ignored and no progress is
        // emitted.
        if (next_.is<TakeState::Queued>() || next_.is<TakeState::Connecting>()) {
            next_ = TakeState::queued(queued.position, queued.ahead);
        } else if (next_.is<TakeState::Stopping>() || next_.is<TakeState::QueuedStopping>()) {
            next_ = TakeState::queuedStopping();
        } else {
            return;
        }
        emit(TakeEffect::queueProgress(queued.position, queued.ahead));
    }

    void onAdmitted() {
        context_.admittedOnConnection = true;
        if (next_.is<TakeState::Queued>() || next_.is<TakeState::Connecting>()) {
            next_ = TakeState::recording();
            // The branches differ in whether a stop was requested while queued: without one the
            // take starts recording, with one it goes on to stopping. Both count as acceptance by
            // the service.
            acceptStream();
        } else if (next_.is<TakeState::QueuedStopping>()) {
            next_ = TakeState::stopping();
            acceptStream();
        }
        armStopSafetyIfDue();
    }

    void onFinal(const FinalEvent& final) {
        // A service that repeats its final must not have its text inserted twice.
        if (context_.textDelivered) {
            return;
        }
        context_.stopSafetyDisarmed = true;
        // The final answers the stream as well as an ack would: a service that never acknowledged it but kept
        // the connection open is not a connect timeout.
        context_.connectDeadlineNs.reset();
        std::string text = unicode::trimmedText(final.text);
        // Returning before textDelivered is set matters, because a retry must still be able to
        // deliver its text.
        if (text.empty() && heardSpeechWithoutText()) {
            failKeepingAudio(std::string(kNoTextCameBack), std::nullopt);
            return;
        }
        context_.bufferedFrames.clear();
        // The tail needs a text to divide and an ack that announced paragraphs; an empty final
        // ends without one.
        const bool awaitParagraphs = !text.empty() && context_.paraOnConnection;
        context_.textDelivered = true;
        emit(TakeEffect::completed(std::move(text)));
        if (!awaitParagraphs) {
            return;  // Done at the service's normal close.
        }
        context_.paraTail = true;
        context_.paraAwaited = true;
        // The text is kept as the service sent it, not trimmed, because ParaText::result()
        // receives it together with the paragraph event.
        context_.paraFinalRaw = final.text;
        context_.paraDeadlineNs = saturating::add(now(), TakeMachine::paraTailCapNs);
        next_ = TakeState::done();
    }

    void onBusy(const BusyEvent& busy) {
        // The hint and the reason are stored for the retry, which follows when the connection
        // closes or its connect deadline passes. The state does not change here.
        context_.lastRetryAfterMs = busy.retryAfterMs;
        context_.lastBusyReason = busy.reason;
        context_.busyOnConnection = true;
        context_.stopSafetyDisarmed = true;
        if (context_.isTransportConnected) {
            // From now on onAudio() buffers frames without sending them, and the buffer carries
            // them to the next connection.
            context_.isTransportConnected = false;
            emit(TakeEffect::stopSending());
        }
    }

    void onError(const ErrorEvent& error) {
        context_.stopSafetyDisarmed = true;
        // The code transcription_unavailable counts as retryable even when the event leaves the
        // flag out.
        const bool retryable = error.retryable == true || error.code == "transcription_unavailable";
        context_.lastErrorWasRetryable = retryable;
        if (error.retryAfterMs) {
            context_.lastRetryAfterMs = *error.retryAfterMs;
        }
        if (retryable) {
            return;  // Retried when the service closes the connection.
        }
        // The connection is not closed here; when its end is reported, the failed state makes
        // connectionEndedNow() leave it at that.
        fail("Server error: " + error.code + " - " + error.message, userRetryUnlessTerminal(error.code), error.code,
             std::nullopt);
    }

    TakeState next_;
    TakeMachineContext& context_;
    std::vector<TakeEffect> effects_;
};

}  // namespace

namespace {

template <class Input>
TakeMachine::Transition runStep(const TakeState& state, Input&& input, TakeMachineContext& context) {
    // Both transition() overloads meet here, so they differ just in whether the frame of an audio
    // input is copied or moved.
    Step step(state, context);
    step.handle(std::forward<Input>(input));
    TakeMachine::Transition result = std::move(step).finish();
    // Runs on the resulting state, so handlers can change state without cancelling the deadlines
    // of the state they leave.
    TakeMachine::normalizeDeadlines(result.next, context);
    return result;
}

}  // namespace

TakeMachine::Transition TakeMachine::transition(const TakeState& state, const TakeInput& input,
                                                TakeMachineContext& context) {
    return runStep(state, input, context);
}

TakeMachine::Transition TakeMachine::transition(const TakeState& state, TakeInput&& input,
                                                TakeMachineContext& context) {
    return runStep(state, std::move(input), context);
}

void TakeMachine::normalizeDeadlines(const TakeState& state, TakeMachineContext& context) {
    // Each deadline is dropped once its condition no longer holds. A queue report, for instance,
    // takes the take out of connecting and thereby ends its connect deadline.
    if (!connectDeadlineApplies(state, context)) {
        context.connectDeadlineNs.reset();
    }
    if (!state.is<TakeState::Stopping>() || context.connectionEnded || context.stopSafetyDisarmed) {
        context.stopSafetyDeadlineNs.reset();
    }
    if (!context.paraTail) {
        context.paraDeadlineNs.reset();
    }
}

std::optional<std::uint64_t> TakeMachine::nextDeadlineNs(const TakeState& state, const TakeMachineContext& context) {
    std::optional<std::uint64_t> earliest;
    // Keeps the smaller of the deadlines seen so far and skips absent ones: with 12, none and 10
    // the result is 10. If none is set, the caller gets an empty value.
    const auto consider = [&earliest](std::optional<std::uint64_t> deadline) {
        if (deadline && (!earliest || *deadline < *earliest)) {
            earliest = deadline;
        }
    };
    consider(context.connectDeadlineNs);
    consider(context.stopSafetyDeadlineNs);
    consider(context.paraDeadlineNs);
    if ((state.is<TakeState::RetryingOffline>() || state.is<TakeState::Connecting>()) &&
        context.networkDropStartTimeNs) {
        // The end of the outage window is derived from its start and not stored, so clearing
        // networkDropStartTimeNs is enough to remove it. The two states are those in which
        // ClockAdvance tests the window.
        consider(saturating::add(*context.networkDropStartTimeNs, networkWindowNs));
    }
    return earliest;
}

}  // namespace veska
