#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VeskaCore/Model/ApiInfo.h"
#include "VeskaCore/Model/AudioFrame.h"
#include "VeskaCore/Transport/VeskaClock.h"
#include "VeskaCore/Transport/VeskaRNG.h"

namespace veska {

// Everything the take machine remembers about one take besides its state. A value: copying it copies the
// buffered audio; the clock and the random source are shared, not copied. Times (fields ending in Ns) are
// readings of the injected clock. Fields marked "per connection" are reset by every new connection attempt.
struct TakeMachineContext {
    // Sent in every start message of the take.
    std::optional<std::vector<std::string>> langs;
    std::string clientIdentifier;
    // Every later start message of the take says replay once an attempt failed and was retried or parked.
    bool hasReplay = false;
    // From the first stop request on, further audio is ignored.
    bool wasStopped = false;
    // Every frame of the take, in order, for replay after a reconnect; at most
    // TakeMachine::maxBufferedFrames.
    std::vector<AudioFrame> bufferedFrames;
    // Per connection: the service's last retry hint.
    std::uint64_t lastRetryAfterMs = 0;
    // Per connection: the reason of the last busy event ("maintenance" never counts towards the streak).
    std::optional<std::string> lastBusyReason;
    // Per connection.
    bool lastErrorWasRetryable = false;
    // The three speech fields are raised by the controller's audio path; the machine reads them to judge an
    // empty final text.
    double nonSilentSpeechSeconds = 0;
    std::int64_t speechFrameCount = 0;
    bool hasSpeech = false;
    std::shared_ptr<VeskaRNG> rng;
    std::shared_ptr<VeskaClock> clock;
    // True while a connection is open and the take may send on it.
    bool isTransportConnected = false;
    // Consecutive failed attempts (busy failures other than maintenance, and network drops).
    std::int64_t failureStreak = 0;
    // Start of the current outage; the take waits once it has lasted TakeMachine::networkWindowNs.
    std::optional<std::uint64_t> networkDropStartTimeNs;
    bool failureRetryable = false;
    // Per connection: later transport and service inputs of this connection are ignored.
    bool connectionEnded = false;
    // Per connection: the connection's end is handled as a busy failure.
    bool busyOnConnection = false;
    // Per connection: committed text (a segment or fused event) arrived.
    bool committedOnConnection = false;
    // The attempt was started by the waiting state's timer: any transient failure parks the take again.
    bool slowAttempt = false;
    // Now + 10 s at each attempt; dropped once the service answers the start message (ack, admitted, queued
    // or final) or the connection ends. The upgrade alone does not disarm it. After a busy or error event it
    // stays: it then bounds the wait for the service's close.
    std::optional<std::uint64_t> connectDeadlineNs;
    // Per connection: now + 30 s once the stop went out on an admitted connection.
    std::optional<std::uint64_t> stopSafetyDeadlineNs;
    // Per connection: the service acknowledged or admitted the stream.
    bool admittedOnConnection = false;
    // Per connection.
    bool stopSentOnConnection = false;
    // Per connection: a final, busy or error event arrived, so no stop-safety deadline is needed.
    bool stopSafetyDisarmed = false;
    bool capReached = false;
    std::optional<std::string> failureCode;
    std::optional<ApiInfo> failureApiInfo;
    // Per connection: the acknowledgement promised paragraph text after the final text.
    bool paraOnConnection = false;
    // The take is done and waits for its paragraph text (the paragraph tail).
    bool paraTail = false;
    // The final text exactly as received, to check the paragraph text against.
    std::optional<std::string> paraFinalRaw;
    std::optional<std::uint64_t> paraDeadlineNs;
    // Paragraph text was announced and the final text arrived; stays until the next take start.
    bool paraAwaited = false;
    // The take's final text was handed out: a take completes once, whatever its connections do afterwards.
    bool textDelivered = false;

    // The context a controller starts with: nothing buffered, no failure, connected flag set. A take start
    // resets every per-take field before anything reads them.
    static TakeMachineContext initial(std::string clientIdentifier, std::shared_ptr<VeskaClock> clock,
                                      std::shared_ptr<VeskaRNG> rng);

    friend bool operator==(const TakeMachineContext&, const TakeMachineContext&) = default;
};

}  // namespace veska
