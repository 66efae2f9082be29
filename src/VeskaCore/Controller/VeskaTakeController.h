#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VeskaCore/Controller/ControllerFailure.h"
#include "VeskaCore/Model/ApiInfo.h"
#include "VeskaCore/Model/AudioFrame.h"
#include "VeskaCore/Retention/RecordingID.h"
#include "VeskaCore/Retention/RetentionPolicy.h"
#include "VeskaCore/Runtime/AsyncStream.h"
#include "VeskaCore/Runtime/Awaitable.h"
#include "VeskaCore/StateMachine/TakeEffect.h"
#include "VeskaCore/StateMachine/TakeState.h"
#include "VeskaCore/StateMachine/TakeStateChange.h"
#include "VeskaCore/Support/Url.h"

namespace veska {

class RecordingStore;
class VeskaClock;
class VeskaRNG;
class VeskaTransport;

// Runs one dictation take at a time against the dictation service: the take engine's only entry point.
//
// An actor on its own strand of the given executor. Every call, transport outcome, service message and timer
// becomes one input of the take machine; the state change it causes is published on the event stream before
// the machine's effects run, and the effects are carried out in order, each awaited. Other calls and the
// controller's own tasks (inbound reader, audio pump, retry and deadline timers) run at every await, so work
// resuming after one re-checks a generation counter before acting. No operation reports an error: a take's
// failures are states of the machine, published as a Failed change that carries its code, whether it may be
// retried and the service's notice (also read through failureCode(), failureIsRetryable() and
// failureApiInfo()). A Completed change carries the final's uncertain spans and whether paragraphs follow;
// reaching the ten-minute cap is a CapReached change of its own.
// Failures the controller handles without ending the take (a recording not saved, a send or close that
// failed, a start message that could not be written) go to the failure reporter, for the diagnostic log.
//
// Ownership: the controller owns one transport per connection attempt, made by the factory, and the tasks
// above, which keep its state alive until they end. A controller that is replaced is shut down with
// shutdown(), which ends its tasks and its connection and returns once they have ended; destroying a
// controller starts the same shutdown without waiting for it.
//
// The object itself may be called from any thread; each operation hops onto the strand and back
// (submitAudio() only there).
class VeskaTakeController {
public:
    // Called once per connection attempt, on the controller's strand.
    using TransportFactory = std::function<std::shared_ptr<VeskaTransport>()>;
    // Told on the controller's strand each time a take that held audio lets all of it go: its frames and any
    // copy the retention made of them (the final handled and its recording saved, a cancel, a discard, a
    // failure that keeps nothing, a new take). A ten-minute take frees about 20 MB in small blocks then, which
    // the C library keeps unless asked to give it back: the owner may do that here. Must not block the strand
    // and must not call the controller.
    using AudioReleased = std::function<void()>;

    enum class ParaRequest : std::uint8_t { notRequested, requested };

    // One frame's worth of audio: 100 ms at 16 kHz.
    static constexpr std::size_t frameSamples = AudioFrame::samplesPerFrame;
    // The pump's speed limit after a reconnect, a multiple of real time.
    static constexpr double replaySpeedLimit = TakeEffect::ReplayBuffer::speedLimit;

    // `failureReporter` may be empty; see ControllerFailureReporter for its contract. `audioReleased` may be
    // empty.
    VeskaTakeController(const asio::any_io_executor& executor, Url serverURL, std::string clientIdentifier,
                        TransportFactory transportFactory, std::shared_ptr<VeskaClock> clock,
                        std::shared_ptr<VeskaRNG> rng, std::shared_ptr<RecordingStore> recordingStore,
                        RetentionPolicy retentionPolicy, ParaRequest paraRequest,
                        ControllerFailureReporter failureReporter = {}, AudioReleased audioReleased = {});
    // Starts shutdown() on the strand without waiting for it; the executor must outlive the controller.
    ~VeskaTakeController();
    VeskaTakeController(const VeskaTakeController&) = delete;
    VeskaTakeController& operator=(const VeskaTakeController&) = delete;

    Awaitable<RetentionPolicy> retentionPolicy() const;
    Awaitable<void> setRetentionPolicy(RetentionPolicy policy);

    // A new stream of every change from now on; a stream made earlier gets nothing more (and never ends).
    // Changes made while no stream exists are dropped.
    Awaitable<AsyncStream<TakeStateChange>> events();

    Awaitable<TakeState> currentState() const;
    Awaitable<bool> paraAwaited() const;
    Awaitable<bool> failureIsRetryable() const;
    Awaitable<bool> capReached() const;
    Awaitable<std::optional<std::string>> failureCode() const;
    Awaitable<std::optional<ApiInfo>> failureApiInfo() const;
    Awaitable<std::vector<AudioFrame>> bufferedFrames() const;

    // Starts a take; returns once the first connection attempt has ended (connected and the start message
    // sent, or its failure fed to the machine). Without an id a new upper-case UUID names the recording.
    Awaitable<void> startTake(std::optional<std::vector<std::string>> langs, std::optional<RecordingID> recordingID);
    // A capture for the next take begins before that take does: audio submitted from now on until the next
    // startTake() is held, and goes into that take first, in order, once it starts (the take keeps every frame
    // and sends them when it is connected). A second call drops what the first held. Call it on the thread that
    // then calls startTake(), before that call: it reaches the strand first, so no chunk of the capture can
    // land in the take before. At most TakeMachine::maxBufferedFrames frames' worth is held.
    void holdAudioForNextTake();
    // 16 kHz mono samples of any count; cut into 100 ms frames, the remainder kept for the next call.
    // Returns once they are appended and what they caused is carried out.
    Awaitable<void> appendAudio(std::vector<std::int16_t> samples);
    // The same without waiting, for a capture loop: no round trip to the strand and back per buffer. The
    // samples are taken in call order and before any operation called after this returns; it runs at once
    // when called on the strand (or on the executor's thread while the strand is idle), else it is posted.
    void submitAudio(std::vector<std::int16_t> samples);
    // Sends the framer's remainder as one shorter frame, then asks the machine to stop.
    Awaitable<void> stopTake();
    Awaitable<void> cancelTake();
    Awaitable<void> retry();
    Awaitable<void> discard();

    // Ends the controller for good: cancels its reader, pump and timers and awaits their end, closes the
    // current connection with 1001 "going_away", and makes every later operation do nothing. Recordings on
    // disk stay as the retention left them. Idempotent.
    Awaitable<void> shutdown();

private:
    class Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace veska
