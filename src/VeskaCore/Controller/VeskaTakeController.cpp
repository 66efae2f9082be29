#include "VeskaCore/Controller/VeskaTakeController.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <stdexcept>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>

#include "VeskaCore/Audio/SpeechMeter.h"
#include "VeskaCore/Controller/AudioPump.h"
#include "VeskaCore/Controller/ChildTasks.h"
#include "VeskaCore/Controller/FailureMapping.h"
#include "VeskaCore/Controller/InboundReader.h"
#include "VeskaCore/Controller/RecordingRetention.h"
#include "VeskaCore/Controller/ReplayRate.h"
#include "VeskaCore/Controller/TakeTimers.h"
#include "VeskaCore/Model/AudioFramer.h"
#include "VeskaCore/Model/ClientStartMessage.h"
#include "VeskaCore/Model/ErrorEvent.h"
#include "VeskaCore/Model/ServerEvent.h"
#include "VeskaCore/Model/VeskaEndpoints.h"
#include "VeskaCore/Reducer/ReducerState.h"
#include "VeskaCore/Reducer/TranscriptReducer.h"
#include "VeskaCore/Runtime/Actor.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/StateMachine/TakeInput.h"
#include "VeskaCore/StateMachine/TakeMachine.h"
#include "VeskaCore/StateMachine/TakeMachineContext.h"
#include "VeskaCore/Support/HopTrace.h"
#include "VeskaCore/Support/Saturating.h"
#include "VeskaCore/Support/Uuid.h"
#include "VeskaCore/Transport/TransportMessage.h"
#include "VeskaCore/Transport/VeskaClock.h"
#include "VeskaCore/Transport/VeskaTransport.h"

namespace veska {

namespace {

constexpr std::uint16_t kGoingAwayCode = 1001;
constexpr std::uint16_t kNormalCloseCode = 1000;

}  // namespace

// The controller's state and its input loop: operations, the machine's inputs and the execution of its
// effects. The pump, the reader, the timers, retention, the failure mapping and the speech meter are pieces
// of their own that this drives.
//
// Lifetime of child tasks (reader, pump, deadline, retry and busy-close timers), the one rule for all of
// them: a child task is spawned through `tasks` with a strong reference to this object, which it holds until
// it ends; it ends when its work is done or when it is cancelled, and shutdown() cancels every task ever
// started and awaits each one's end (the destructor of VeskaTakeController starts shutdown()). So no child
// outlives shutdown(), and the reference cycle between this object and its tasks is broken there. After
// every await a child re-checks `shutDown` and its generation before acting.
class VeskaTakeController::Impl final : public std::enable_shared_from_this<Impl>,
                                        private AudioPump::Port,
                                        private InboundReader::Port {
public:
    Impl(const asio::any_io_executor& executor, Url serverURL, std::string clientIdentifier,
         TransportFactory transportFactory, std::shared_ptr<VeskaClock> clock, std::shared_ptr<VeskaRNG> rng,
         std::shared_ptr<RecordingStore> recordingStore, RetentionPolicy retentionPolicy, ParaRequest paraRequest,
         ControllerFailureReporter reporter, AudioReleased audioReleased)
        : actor(executor),
          serverURL(std::move(serverURL)),
          clientIdentifier(std::move(clientIdentifier)),
          transportFactory(std::move(transportFactory)),
          clock(std::move(clock)),
          reporter(std::move(reporter)),
          audioReleased(std::move(audioReleased)),
          requestsPara(paraRequest == ParaRequest::requested),
          retention(std::move(recordingStore), retentionPolicy, this->reporter),
          pump(this->clock, this->reporter, VeskaTakeController::replaySpeedLimit),
          context(TakeMachineContext::initial(this->clientIdentifier, this->clock, std::move(rng))) {}

    Actor actor;
    const Url serverURL;
    const std::string clientIdentifier;
    const TransportFactory transportFactory;
    const std::shared_ptr<VeskaClock> clock;
    const ControllerFailureReporter reporter;
    const AudioReleased audioReleased;
    const bool requestsPara;

    RecordingRetention retention;
    AudioPump pump;
    TakeTimers timers;
    ChildTasks tasks;

    TakeState state;
    TakeMachineContext context;
    ReducerState reducerState;
    AudioFramer framer;
    // The take's one speech meter: its frame reading feeds the machine's speech fields, its verdict goes out
    // with the take's completion.
    SpeechMeter speech;
    std::uint32_t currentConnectionSeq = 0;
    std::shared_ptr<VeskaTransport> transport;
    // Raised whenever the current connection is given up; news of an older one is dropped.
    std::uint64_t connectionGeneration = 0;

    // Audio of a capture that began before its take, and how many samples of it: appended first when the take
    // starts. None while no capture waits for its take.
    std::optional<std::vector<std::vector<std::int16_t>>> audioBeforeTake;
    std::size_t samplesBeforeTake = 0;

    std::optional<AsyncStream<TakeStateChange>::Continuation> continuation;
    // Producers of streams that were replaced: kept so those streams never end, as a consumer of one expects.
    std::vector<AsyncStream<TakeStateChange>::Continuation> retiredContinuations;

    // The take held audio (frames, or the retention's copy of them) when last looked at.
    bool audioHeld = false;

    bool shutDown = false;
    // Read off the strand by the destructor, which need not start a shutdown that already began.
    std::atomic<bool> shutDownStarted = false;

    // What an input leaves to be awaited: the retention step of a take whose new state says its recording is
    // saved (it began waiting, or turned to a retry after the stop), then the effects from `next` on.
    struct PendingInput {
        std::optional<RetentionRule::Event> retentionFirst;
        std::vector<TakeEffect> effects;
        std::size_t next = 0;
    };

    // ---- operations, each run on the strand ----

    // Results travel through the strand hop wrapped, since that hop needs a default-constructible value.
    template <typename Read>
    Awaitable<std::optional<std::invoke_result_t<Read, Impl&>>> read(Read reading) {
        co_return reading(*this);
    }

    template <typename Read>
    requires std::is_void_v<std::invoke_result_t<Read, Impl&>> Awaitable<void> read(Read reading) {
        reading(*this);
        co_return;
    }

    Awaitable<std::optional<AsyncStream<TakeStateChange>>> makeEvents() {
        auto [stream, producer] = AsyncStream<TakeStateChange>::makeStream();
        if (continuation) {
            retiredContinuations.push_back(std::move(*continuation));
        }
        continuation = std::move(producer);
        co_return std::move(stream);
    }

    Awaitable<void> startTake(std::optional<std::vector<std::string>> langs, std::optional<RecordingID> id) {
        if (shutDown) {
            co_return;
        }
        tasks.cancel(ChildTasks::Slot::reader);
        tasks.cancel(ChildTasks::Slot::retryTimer);
        currentConnectionSeq = 0;
        framer.reset();
        speech = SpeechMeter();
        reducerState = ReducerState();
        auto replaced = retention.beginTake(id ? std::move(*id) : RecordingID(Uuid::makeRandom().text()));
        auto early = std::exchange(audioBeforeTake, std::nullopt);
        samplesBeforeTake = 0;
        // The capture's early audio joins the take before its connection is attempted: the machine keeps it
        // with every later frame until the take is connected.
        auto rest = feedInputNow(TakeInput::startTake(std::move(langs)));
        if (early) {
            for (auto& samples : *early) {
                submitAudio(std::move(samples));
            }
        }
        if (rest) {
            co_await carryOut(std::move(*rest));
        }
        if (replaced && !shutDown) {
            co_await retention.dropReplaced(std::move(*replaced));
        }
    }

    Awaitable<void> appendAudio(std::vector<std::int16_t> samples) {
        if (shutDown || context.wasStopped) {
            co_return;
        }
        auto chunks = framer.append(std::move(samples));
        for (auto& chunk : chunks) {
            co_await appendFrame(std::move(chunk));
        }
    }

    // appendAudio() without awaiting. The machine answers a frame (and the cap) with effects that need no
    // await, so a live frame ends in the transport's queue before this returns; were that to change, the rest
    // of such a frame's work would go on as a task of its own.
    void submitAudio(std::vector<std::int16_t> samples) {
        if (shutDown) {
            return;
        }
        if (audioBeforeTake) {
            const std::size_t limit = static_cast<std::size_t>(TakeMachine::maxBufferedFrames) * frameSamples;
            if (samplesBeforeTake + samples.size() <= limit) {
                samplesBeforeTake += samples.size();
                audioBeforeTake->push_back(std::move(samples));
            }
            return;
        }
        if (context.wasStopped) {
            return;
        }
        auto chunks = framer.append(std::move(samples));
        for (auto& chunk : chunks) {
            if (auto rest = appendFrameNow(std::move(chunk))) {
                // Released at once: a later frame's task must not cancel this one.
                tasks.start(ChildTasks::Slot::audioEffects, actor.executor(),
                            carryOutHeld(shared_from_this(), std::move(*rest)));
                tasks.release(ChildTasks::Slot::audioEffects);
            }
        }
    }

    static Awaitable<void> carryOutHeld(std::shared_ptr<Impl> self, PendingInput rest) {
        co_await self->carryOut(std::move(rest));
    }

    Awaitable<void> appendFrame(std::vector<std::int16_t> chunk) {
        if (auto rest = appendFrameNow(std::move(chunk))) {
            co_await carryOut(std::move(*rest));
        }
    }

    // Appends one frame and carries out what needs no await; returns the rest when something does.
    std::optional<PendingInput> appendFrameNow(std::vector<std::int16_t> chunk) {
        if (shutDown || context.wasStopped || chunk.empty()) {
            return std::nullopt;
        }
        if (context.bufferedFrames.size() >= static_cast<std::size_t>(TakeMachine::maxBufferedFrames)) {
            return feedInputNow(TakeInput::tenMinuteCapReached());
        }
        speech.add(chunk);
        context.speechFrameCount = speech.speechFrames();
        context.nonSilentSpeechSeconds = speech.speechSeconds();
        context.hasSpeech = speech.sustainedSpeech();
        AudioFrame frame(currentConnectionSeq, clock->nowNanoseconds(), chunk);
        currentConnectionSeq += 1;
        return feedInputNow(TakeInput::audioFrame(std::move(frame)));
    }

    Awaitable<void> stopTake() {
        if (shutDown) {
            co_return;
        }
        if (!context.wasStopped) {
            if (auto remainder = framer.flush()) {
                co_await appendFrame(std::move(*remainder));
            }
        }
        framer.reset();
        co_await feedInput(TakeInput::stopTake());
    }

    Awaitable<void> cancelTake() {
        if (shutDown) {
            co_return;
        }
        co_await feedInput(TakeInput::cancelTake());
        co_await retention.apply(RetentionRule::Event::takeCancelled, context.bufferedFrames);
    }

    Awaitable<void> retry() {
        if (state.isWaiting() || (state.is<TakeState::Failed>() && context.failureRetryable)) {
            reducerState = ReducerState();
        }
        co_await feedInput(TakeInput::userRetryRequested());
    }

    Awaitable<void> discard() {
        if (shutDown) {
            co_return;
        }
        co_await retention.apply(RetentionRule::Event::takeDiscarded, context.bufferedFrames);
        co_await feedInput(TakeInput::userDiscardRequested());
    }

    static Awaitable<void> shutdownHeld(std::shared_ptr<Impl> self) { co_await self->shutdownOnStrand(); }

    Awaitable<void> shutdownOnStrand() {
        if (shutDown) {
            co_return;
        }
        shutDown = true;
        shutDownStarted = true;
        connectionGeneration += 1;
        pump.reset();
        timers.clearDeadline();
        tasks.closeAndCancel();
        if (auto ending = std::exchange(transport, nullptr)) {
            co_await closeReporting(*ending, kGoingAwayCode, std::string("going_away"));
        }
        co_await tasks.awaitAll();
    }

    // ---- the input loop ----

    Awaitable<void> feedInput(TakeInput input) {
        if (auto rest = feedInputNow(std::move(input))) {
            co_await carryOut(std::move(*rest));
        }
    }

    // Feeds the machine, publishes the state change and carries out, in order, the effects that need no
    // await; returns the first that does with those after it. A live frame ends here.
    std::optional<PendingInput> feedInputNow(TakeInput input) {
        if (shutDown) {
            return std::nullopt;
        }
        const TakeState old = state;
        const bool capBefore = context.capReached;
        auto transition = TakeMachine::transition(state, std::move(input), context);
        state = std::move(transition.next);
        rescheduleDeadlineTimer();
        if (!(state == old)) {
            publish(TakeStateChange::stateChanged(old, state));
        }
        if (context.capReached && !capBefore) {
            publish(TakeStateChange::capReached());
        }
        noticeAudioLetGo();
        PendingInput rest{retentionStepFor(old), std::move(transition.effects), 0};
        if (rest.retentionFirst) {
            return rest;
        }
        while (rest.next < rest.effects.size() && executeEffectNow(rest.effects[rest.next])) {
            rest.next += 1;
        }
        if (rest.next == rest.effects.size()) {
            return std::nullopt;
        }
        return rest;
    }

    // The card of a waiting take, and of a retry after the stop, says the recording is saved: it is written
    // as the state turns (a retry before the stop shows no such card, and its frames still grow).
    std::optional<RetentionRule::Event> retentionStepFor(const TakeState& old) const {
        if (state.isWaiting() && !old.isWaiting()) {
            return RetentionRule::Event::takeWaiting;
        }
        if (state.isRetrying() && !old.isRetrying() && context.wasStopped) {
            return RetentionRule::Event::takeHeldForRetry;
        }
        return std::nullopt;
    }

    // Tells the bubble whether a card's "saved" holds; a step that wrote nothing says nothing.
    void publishStored(RecordingRetention::Written written) {
        if (written == RecordingRetention::Written::nothing) {
            return;
        }
        publish(TakeStateChange::recordingStored(written == RecordingRetention::Written::saved
                                                     ? TakeStateChange::Stored::saved
                                                     : TakeStateChange::Stored::notSaved));
    }

    Awaitable<void> carryOut(PendingInput rest) {
        if (rest.retentionFirst) {
            const RecordingRetention::Written written =
                co_await retention.apply(*rest.retentionFirst, context.bufferedFrames);
            publishStored(written);
        }
        for (; rest.next < rest.effects.size(); rest.next += 1) {
            // Every await lets shutdown() in; nothing may start after it.
            if (shutDown) {
                co_return;
            }
            co_await executeEffect(std::move(rest.effects[rest.next]));
        }
        noticeAudioLetGo();
    }

    // Called after whatever may let the take's audio go: the machine clears the frames with the step, and
    // the retention lets its copy go once saved or no longer needed. A frame costs one look at the buffer.
    void noticeAudioLetGo() {
        if (!context.bufferedFrames.empty() || retention.holdsAudio()) {
            audioHeld = true;
            return;
        }
        if (!audioHeld) {
            return;
        }
        audioHeld = false;
        // The buffer's room goes too: grown by doubling, it would keep a ten-minute take's worth of frame
        // slots for every take after it.
        context.bufferedFrames.shrink_to_fit();
        if (audioReleased) {
            audioReleased();
        }
    }

    void publish(TakeStateChange change) {
        if (continuation) {
            continuation->yield(std::move(change));
        }
    }

    // Carries out an effect that needs no await and says so; leaves any other untouched.
    bool executeEffectNow(TakeEffect& effect) {
        if (effect.is<TakeEffect::SendAudio>()) {
            pump.kick();
        } else if (auto* replay = effect.as<TakeEffect::ReplayBuffer>()) {
            pump.setRate(std::min(replay->maxRate, VeskaTakeController::replaySpeedLimit));
            pump.kick();
        } else if (auto* retryEffect = effect.as<TakeEffect::ScheduleRetry>()) {
            tasks.start(ChildTasks::Slot::retryTimer, actor.executor(),
                        runRetryTimer(shared_from_this(), timers.nextRetryTimer(), retryEffect->delayMs));
        } else if (auto* update = effect.as<TakeEffect::UpdateText>()) {
            publish(TakeStateChange::textUpdated(std::move(update->output)));
        } else if (auto* progress = effect.as<TakeEffect::QueueProgress>()) {
            publish(TakeStateChange::queueProgress(progress->position, progress->ahead));
        } else if (auto* para = effect.as<TakeEffect::ParaEnded>()) {
            publish(TakeStateChange::paraEnded(std::move(para->result)));
        } else if (effect.is<TakeEffect::SendStop>()) {
            pump.requestStop();
        } else if (effect.is<TakeEffect::ClearInterim>()) {
            reducerState = reducerState.clearedForNewConnection();
            publish(TakeStateChange::textUpdated(render(reducerState)));
        } else if (effect.is<TakeEffect::StopSending>()) {
            resetPump();
        } else {
            return false;
        }
        return true;
    }

    Awaitable<void> executeEffect(TakeEffect effect) {
        if (executeEffectNow(effect)) {
            co_return;
        }
        if (auto* connect = effect.as<TakeEffect::Connect>()) {
            co_await executeConnect(std::move(connect->headers));
        } else if (auto* start = effect.as<TakeEffect::SendStart>()) {
            co_await sendStart(std::move(*start));
        } else if (auto* close = effect.as<TakeEffect::CloseTransport>()) {
            auto closing = giveUpConnection();
            if (closing) {
                co_await closeReporting(*closing, close->code, close->reason);
            }
        } else if (auto* completed = effect.as<TakeEffect::Completed>()) {
            HopTrace::mark(HopTrace::Point::finalHandled);
            // Read before the retention's await, while they still describe this final (a new take's start resets
            // the speech meter).
            auto spans = reducerState.uncertainSpans;
            SpeechVerdict verdict = speech.verdict();
            const auto paragraphs = context.paraAwaited ? TakeStateChange::Paragraphs::awaited
                                                        : TakeStateChange::Paragraphs::notAwaited;
            co_await retention.apply(RetentionRule::Event::textArrived, context.bufferedFrames);
            publish(TakeStateChange::completed(std::move(completed->finalText), std::move(spans), paragraphs,
                                               std::move(verdict)));
            HopTrace::mark(HopTrace::Point::finalPublished);
        } else if (auto* failed = effect.as<TakeEffect::Failed>()) {
            // The machine set these with the failure; the retention's await may let another input change them.
            const auto retry = context.failureRetryable ? TakeStateChange::Retry::allowed
                                                        : TakeStateChange::Retry::refused;
            auto code = context.failureCode;
            auto apiInfo = context.failureApiInfo;
            if (retry == TakeStateChange::Retry::refused) {
                co_await retention.apply(RetentionRule::Event::takeFailed, context.bufferedFrames);
            } else {
                // Its card says the recording is saved: written before the card shows.
                const RecordingRetention::Written written =
                    co_await retention.apply(RetentionRule::Event::takeHeldForRetry, context.bufferedFrames);
                publishStored(written);
            }
            publish(TakeStateChange::failed(std::move(failed->reason), retry, std::move(code), std::move(apiInfo)));
        }
    }

    // ---- the connection ----

    Awaitable<void> executeConnect(HttpHeaders headers) {
        currentConnectionSeq = 0;
        resetPump();
        const std::uint64_t generation = ++connectionGeneration;
        std::shared_ptr<VeskaTransport> connecting;
        std::exception_ptr failure;
        try {
            connecting = transportFactory();
        } catch (...) {
            // A transport that cannot even be made is a failed connection attempt, retried like any other.
            failure = std::current_exception();
        }
        transport = connecting;
        if (connecting) {
            try {
                co_await connecting->connect(VeskaEndpoints(serverURL).streamURL(), headers);
            } catch (...) {
                failure = std::current_exception();
            }
        } else if (!failure) {
            failure = std::make_exception_ptr(std::runtime_error("no transport"));
        }
        if (!failure) {
            if (connectionGeneration == generation && !shutDown) {
                tasks.start(ChildTasks::Slot::reader, actor.executor(),
                            runReader(shared_from_this(), connecting, generation));
                co_await feedInput(TakeInput::transportConnected());
            } else {
                co_await closeReporting(*connecting, kNormalCloseCode, std::string("waiting"));
            }
        } else if (connectionGeneration == generation) {
            TakeInput input = FailureMapping::inputFor(failure, FailureMapping::Phase::connecting);
            if (input.is<TakeInput::TransportError>()) {
                // The machine treats every such failure as the network being away and keeps only that; why
                // this attempt failed (a refused certificate, say) would be lost with it.
                reportFailure(reporter, ControllerFailure::Kind::connect, failureText(failure));
            }
            co_await feedInput(std::move(input));
        }
    }

    Awaitable<void> sendStart(TakeEffect::SendStart start) {
        ClientStartMessage message(std::move(start.client), std::move(start.langs), start.replay,
                                   requestsPara ? std::optional<bool>(true) : std::nullopt);
        auto json = message.encodeToJSON();
        if (!json.ok()) {
            // The same start would fail on every attempt: the attempt ends as the service would end a bad start.
            reportFailure(reporter, ControllerFailure::Kind::encodeStart, json.error().description);
            const std::string code(ErrorEvent::badStartCode);
            co_await endConnectionHere(TakeInput::transportClosed(1008, code), code);
            co_return;
        }
        if (auto sending = transport) {
            std::exception_ptr failure;
            try {
                co_await sending->send(TransportMessage::text(std::move(json).value()));
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                // The reader hears of the broken connection; the machine learns it there.
                reportFailure(reporter, ControllerFailure::Kind::send, "start message: " + failureText(failure));
            }
        }
        startPump();
    }

    // Stops using the current connection: its pump and reader end and later news of it is dropped. Returns
    // the transport, still to be closed.
    std::shared_ptr<VeskaTransport> giveUpConnection() {
        resetPump();
        connectionGeneration += 1;
        tasks.cancel(ChildTasks::Slot::reader);
        tasks.cancel(ChildTasks::Slot::busyCloseTimer);
        return std::exchange(transport, nullptr);
    }

    // Ends the current connection from this side: the machine hears `input` as the connection's end, then
    // the connection is closed with `reason`.
    Awaitable<void> endConnectionHere(TakeInput input, std::string reason) {
        auto ending = giveUpConnection();
        co_await feedInput(std::move(input));
        if (ending) {
            co_await closeReporting(*ending, kNormalCloseCode, std::move(reason));
        }
    }

    Awaitable<void> closeReporting(VeskaTransport& target, std::uint16_t code, std::optional<std::string> reason) {
        std::exception_ptr failure;
        try {
            co_await target.close(code, std::move(reason));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            reportFailure(reporter, ControllerFailure::Kind::close,
                          "close " + std::to_string(code) + ": " + failureText(failure));
        }
    }

    // ---- the pump ----

    void resetPump() {
        pump.reset();
        tasks.cancel(ChildTasks::Slot::pump);
    }

    void startPump() {
        if (shutDown) {
            return;
        }
        if (auto generation = pump.begin()) {
            tasks.start(ChildTasks::Slot::pump, actor.executor(), runPump(shared_from_this(), *generation, transport));
        }
    }

    static Awaitable<void> runPump(std::shared_ptr<Impl> self, std::uint64_t generation,
                                   std::shared_ptr<VeskaTransport> sending) {
        co_await self->pump.run(generation, std::move(sending), *self);
    }

    const std::vector<AudioFrame>& bufferedFrames() const override { return context.bufferedFrames; }
    bool maySend() const override { return context.isTransportConnected; }
    Awaitable<void> stopDelivered() override { co_await feedInput(TakeInput::stopDelivered()); }

    // ---- inbound messages ----

    static Awaitable<void> runReader(std::shared_ptr<Impl> self, std::shared_ptr<VeskaTransport> reading,
                                     std::uint64_t generation) {
        co_await InboundReader::run(std::move(reading), generation, *self);
    }

    Awaitable<void> inboundEnded(std::exception_ptr failure, std::uint64_t generation) override {
        if (connectionGeneration != generation || shutDown) {
            co_return;
        }
        // A normal close after the stop may end the take with an empty text, which clears the frames: a policy
        // that keeps audio with its text keeps them first, as for a final.
        const bool mayEndWithText = context.wasStopped && !context.textDelivered;
        if (mayEndWithText) {
            retention.holdForText(context.bufferedFrames);
        }
        co_await feedInput(FailureMapping::inputFor(failure, FailureMapping::Phase::receiving));
        if (mayEndWithText) {
            retention.releaseHeld();
            noticeAudioLetGo();
        }
    }

    Awaitable<void> inboundText(std::string text, std::uint64_t generation) override {
        if (generation != connectionGeneration || shutDown) {
            co_return;
        }
        auto decoded = ServerEvent::decode(text);
        if (!decoded.ok()) {
            co_return;
        }
        ServerEvent event = std::move(decoded).value();
        if (event.is<ParaEvent>()) {
            co_await feedInput(TakeInput::serverEvent(std::move(event)));
            co_return;
        }
        if (const auto* ack = event.get<AckEvent>(); ack && ack->replayMaxRate) {
            if (ReplayRate::isUsable(*ack->replayMaxRate)) {
                pump.setRate(*ack->replayMaxRate);
            }
        }
        const bool final = event.is<FinalEvent>();
        if (final) {
            retention.holdForText(context.bufferedFrames);
        }
        const bool busy = event.is<BusyEvent>();
        reducerState = reduce(std::move(reducerState), event);
        publish(TakeStateChange::textUpdated(render(reducerState)));
        if (const auto* lang = event.get<LangEvent>()) {
            publish(TakeStateChange::languageIdentified(lang->lang));
        }
        co_await feedInput(TakeInput::serverEvent(std::move(event)));
        if (final) {
            retention.releaseHeld();
            noticeAudioLetGo();
        }
        if (busy && generation == connectionGeneration && !shutDown && !context.connectionEnded) {
            tasks.start(ChildTasks::Slot::busyCloseTimer, actor.executor(),
                        runBusyCloseTimer(shared_from_this(), generation));
        }
    }

    // ---- timers ----

    void rescheduleDeadlineTimer() {
        const std::optional<std::uint64_t> next = TakeMachine::nextDeadlineNs(state, context);
        if (!timers.rescheduleDeadline(next)) {
            return;
        }
        tasks.cancel(ChildTasks::Slot::deadlineTimer);
        if (next && !shutDown) {
            tasks.start(ChildTasks::Slot::deadlineTimer, actor.executor(), runDeadlineTimer(shared_from_this(), *next));
        }
    }

    static Awaitable<void> runDeadlineTimer(std::shared_ptr<Impl> self, std::uint64_t deadline) {
        const bool reached = co_await TakeTimers::sleepUntil(*self->clock, deadline);
        if (!reached || self->shutDown || !self->timers.takeDueDeadline(deadline)) {
            co_return;
        }
        // The input may schedule the next deadline, which must not cancel the task carrying it out.
        self->tasks.release(ChildTasks::Slot::deadlineTimer);
        co_await self->feedInput(TakeInput::clockAdvance());
    }

    static Awaitable<void> runRetryTimer(std::shared_ptr<Impl> self, std::uint64_t timer, std::uint64_t delayMs) {
        const bool fired = co_await TakeTimers::sleepFor(*self->clock, saturating::millisecondsToNanoseconds(delayMs));
        if (!fired || self->shutDown) {
            co_return;
        }
        // A timer that fired has nothing left to cancel: a retry scheduled while this input's effects run must
        // not cancel the task carrying them out.
        if (self->timers.isLatestRetryTimer(timer)) {
            self->tasks.release(ChildTasks::Slot::retryTimer);
        }
        co_await self->feedInput(TakeInput::retryTimerFired());
    }

    // After a busy event the service is to close the connection; one that keeps it open (however long the
    // take goes on) would leave the take where it is for good, since the machine applies the busy failure only
    // when the connection ends. So the client ends it after the same grace the connect deadline gives.
    static Awaitable<void> runBusyCloseTimer(std::shared_ptr<Impl> self, std::uint64_t generation) {
        const bool expired = co_await TakeTimers::sleepFor(*self->clock, TakeTimers::busyCloseTimeoutNs);
        if (!expired || self->shutDown || self->connectionGeneration != generation || self->context.connectionEnded) {
            co_return;
        }
        self->tasks.release(ChildTasks::Slot::busyCloseTimer);
        co_await self->endConnectionHere(TakeInput::transportError("the service kept its busy connection open"),
                                         "busy");
    }
};

VeskaTakeController::VeskaTakeController(const asio::any_io_executor& executor, Url serverURL,
                                         std::string clientIdentifier, TransportFactory transportFactory,
                                         std::shared_ptr<VeskaClock> clock, std::shared_ptr<VeskaRNG> rng,
                                         std::shared_ptr<RecordingStore> recordingStore,
                                         RetentionPolicy retentionPolicy, ParaRequest paraRequest,
                                         ControllerFailureReporter failureReporter, AudioReleased audioReleased)
    : impl_(std::make_shared<Impl>(executor, std::move(serverURL), std::move(clientIdentifier),
                                   std::move(transportFactory), std::move(clock), std::move(rng),
                                   std::move(recordingStore), retentionPolicy, paraRequest, std::move(failureReporter),
                                   std::move(audioReleased))) {}

VeskaTakeController::~VeskaTakeController() {
    // An idle pump would otherwise keep the controller, its connection and its executor's work alive for good.
    if (impl_ && !impl_->shutDownStarted.load()) {
        Task::spawn(impl_->actor.executor(), Impl::shutdownHeld(impl_));
    }
}

namespace {

// Runs a short read or write of the controller's fields on its strand.
template <typename Held, typename Read>
Awaitable<std::invoke_result_t<Read, typename Held::element_type&>> readOnStrand(Held held, Read read) {
    if constexpr (std::is_void_v<std::invoke_result_t<Read, typename Held::element_type&>>) {
        co_await held->actor.run(held->read(std::move(read)));
    } else {
        co_return std::move(*co_await held->actor.run(held->read(std::move(read))));
    }
}

}  // namespace

Awaitable<RetentionPolicy> VeskaTakeController::retentionPolicy() const {
    return readOnStrand(impl_, [](Impl& self) { return self.retention.policy(); });
}

Awaitable<void> VeskaTakeController::setRetentionPolicy(RetentionPolicy policy) {
    return readOnStrand(impl_, [policy](Impl& self) { self.retention.setPolicy(policy); });
}

Awaitable<AsyncStream<TakeStateChange>> VeskaTakeController::events() {
    auto held = impl_;
    auto stream = co_await held->actor.run(held->makeEvents());
    co_return std::move(*stream);
}

Awaitable<TakeState> VeskaTakeController::currentState() const {
    return readOnStrand(impl_, [](Impl& self) { return self.state; });
}

Awaitable<bool> VeskaTakeController::paraAwaited() const {
    return readOnStrand(impl_, [](Impl& self) { return self.context.paraAwaited; });
}

Awaitable<bool> VeskaTakeController::failureIsRetryable() const {
    return readOnStrand(impl_,
                        [](Impl& self) { return self.state.is<TakeState::Failed>() && self.context.failureRetryable; });
}

Awaitable<bool> VeskaTakeController::capReached() const {
    return readOnStrand(impl_, [](Impl& self) { return self.context.capReached; });
}

Awaitable<std::optional<std::string>> VeskaTakeController::failureCode() const {
    return readOnStrand(
        impl_, [](Impl& self) { return self.state.is<TakeState::Failed>() ? self.context.failureCode : std::nullopt; });
}

Awaitable<std::optional<ApiInfo>> VeskaTakeController::failureApiInfo() const {
    return readOnStrand(impl_, [](Impl& self) {
        return self.state.is<TakeState::Failed>() ? self.context.failureApiInfo : std::nullopt;
    });
}

Awaitable<std::vector<AudioFrame>> VeskaTakeController::bufferedFrames() const {
    return readOnStrand(impl_, [](Impl& self) { return self.context.bufferedFrames; });
}

Awaitable<void> VeskaTakeController::startTake(std::optional<std::vector<std::string>> langs,
                                               std::optional<RecordingID> recordingID) {
    auto held = impl_;
    co_await held->actor.run(held->startTake(std::move(langs), std::move(recordingID)));
}

Awaitable<void> VeskaTakeController::appendAudio(std::vector<std::int16_t> samples) {
    auto held = impl_;
    co_await held->actor.run(held->appendAudio(std::move(samples)));
}

void VeskaTakeController::submitAudio(std::vector<std::int16_t> samples) {
    auto held = impl_;
    asio::dispatch(held->actor.strand(), [held, samples = std::move(samples)]() mutable {
        try {
            held->submitAudio(std::move(samples));
        } catch (const std::exception& error) {
            // Only a failed allocation gets here; the loop that called must not end with it.
            reportFailure(held->reporter, ControllerFailure::Kind::send,
                          std::string("audio not appended: ") + error.what());
        }
    });
}

void VeskaTakeController::holdAudioForNextTake() {
    auto held = impl_;
    asio::post(held->actor.strand(), [held] {
        held->audioBeforeTake.emplace();
        held->samplesBeforeTake = 0;
    });
}

Awaitable<void> VeskaTakeController::stopTake() {
    auto held = impl_;
    co_await held->actor.run(held->stopTake());
}

Awaitable<void> VeskaTakeController::cancelTake() {
    auto held = impl_;
    co_await held->actor.run(held->cancelTake());
}

Awaitable<void> VeskaTakeController::retry() {
    auto held = impl_;
    co_await held->actor.run(held->retry());
}

Awaitable<void> VeskaTakeController::discard() {
    auto held = impl_;
    co_await held->actor.run(held->discard());
}

Awaitable<void> VeskaTakeController::shutdown() {
    auto held = impl_;
    co_await held->actor.run(held->shutdownOnStrand());
}

}  // namespace veska
