#include "VeskaCore/Controller/VeskaTakeController.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "VeskaCore/Controller/ReplayRate.h"
#include "VeskaCore/Model/ApiCompat.h"
#include "VeskaCore/Model/AudioFramer.h"
#include "VeskaCore/Model/ClientStartMessage.h"
#include "VeskaCore/Model/ServerEvent.h"
#include "VeskaCore/Model/VeskaEndpoints.h"
#include "VeskaCore/Reducer/TranscriptReducer.h"
#include "VeskaCore/Retention/RecordingMeta.h"
#include "VeskaCore/Retention/RecordingStore.h"
#include "VeskaCore/Runtime/Actor.h"
#include "VeskaCore/Runtime/CancelledError.h"
#include "VeskaCore/Runtime/OneShot.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/StateMachine/TakeEffect.h"
#include "VeskaCore/StateMachine/TakeInput.h"
#include "VeskaCore/StateMachine/TakeMachine.h"
#include "VeskaCore/StateMachine/TakeMachineContext.h"
#include "VeskaCore/Support/Saturating.h"
#include "VeskaCore/Support/Uuid.h"
#include "VeskaCore/Transport/TransportCloseError.h"
#include "VeskaCore/Transport/TransportMessage.h"
#include "VeskaCore/Transport/VeskaClock.h"
#include "VeskaCore/Transport/VeskaRNG.h"
#include "VeskaCore/Transport/VeskaTransport.h"

namespace veska {

namespace {

constexpr std::size_t kMaxBufferedFrames = 6000;
constexpr std::int64_t kSpeechFramesNeeded = 30;
constexpr double kSpeechLevel = 0.005;
constexpr std::uint16_t kGoingAwayCode = 1001;
constexpr const char* kStopMessage = R"({"type":"stop"})";

bool isWaiting(const TakeState& state) { return state.is<TakeState::Waiting>(); }

double rootMeanSquare(const std::vector<std::int16_t>& samples) {
    double sum = 0;
    for (const std::int16_t sample : samples) {
        const double level = static_cast<double>(sample) / 32768.0;
        sum += level * level;
    }
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

// The binary message of a buffered frame as the pump sends it: its buffer index as seq and a fresh send time.
// The header comes from the frame codec; the samples are appended from the buffer without another copy.
std::vector<std::uint8_t> wireFrame(std::uint32_t seq, const AudioFrame& frame, std::uint64_t sendNs) {
    std::vector<std::uint8_t> bytes = AudioFrame(seq, frame.nSamples, sendNs, {}).encode();
    bytes.insert(bytes.end(), frame.samples.begin(), frame.samples.end());
    return bytes;
}

}  // namespace

class VeskaTakeController::Impl : public std::enable_shared_from_this<Impl> {
public:
    Impl(const asio::any_io_executor& executor, Url serverURL, std::string clientIdentifier,
         TransportFactory transportFactory, std::shared_ptr<VeskaClock> clock, std::shared_ptr<VeskaRNG> rng,
         std::shared_ptr<RecordingStore> recordingStore, RetentionPolicy retentionPolicy, ParaRequest paraRequest)
        : actor(executor),
          serverURL(std::move(serverURL)),
          clientIdentifier(std::move(clientIdentifier)),
          transportFactory(std::move(transportFactory)),
          clock(std::move(clock)),
          rng(std::move(rng)),
          recordingStore(std::move(recordingStore)),
          retentionPolicy(retentionPolicy),
          requestsPara(paraRequest == ParaRequest::requested),
          takeStartTime(std::chrono::system_clock::now()),
          context(TakeMachineContext::initial(this->clientIdentifier, this->clock, this->rng)) {}

    Actor actor;
    const Url serverURL;
    const std::string clientIdentifier;
    const TransportFactory transportFactory;
    const std::shared_ptr<VeskaClock> clock;
    const std::shared_ptr<VeskaRNG> rng;
    const std::shared_ptr<RecordingStore> recordingStore;
    RetentionPolicy retentionPolicy;
    const bool requestsPara;

    std::optional<RecordingID> currentRecordingID;
    std::chrono::system_clock::time_point takeStartTime;
    std::vector<std::int16_t> recordedAudioSamples;
    std::shared_ptr<VeskaTransport> transport;
    TakeState state;
    TakeMachineContext context;
    ReducerState reducerState;
    std::optional<AsyncStream<TakeStateChange>::Continuation> continuation;
    // Producers of streams that were replaced: kept so those streams never end, as a consumer of one expects.
    std::vector<AsyncStream<TakeStateChange>::Continuation> retiredContinuations;
    Task readerTask;
    Task retryTask;
    std::uint64_t retryTimerCount = 0;
    std::uint32_t currentConnectionSeq = 0;
    double replayMaxRate = VeskaTakeController::replaySpeedLimit;
    AudioFramer framer;
    std::uint64_t connectionGeneration = 0;
    Task deadlineTask;
    std::optional<std::uint64_t> scheduledDeadlineNs;
    std::uint64_t pumpGeneration = 0;
    bool pumpReady = false;
    std::size_t pumpSent = 0;
    bool pumpStopPending = false;
    bool pumpStopSent = false;
    std::uint64_t pumpPaceStartNs = 0;
    std::optional<OneShotResumer<std::monostate>> pumpWaiter;
    Task pumpTask;

    // The id of a recording saved because its take was waiting, until it is saved again or deleted.
    std::optional<RecordingID> waitingRecordingID;
    bool shutDown = false;
    // Read off the strand by the destructor, which need not start a shutdown that already began.
    std::atomic<bool> shutDownStarted = false;

    // ---- operations, each run on the strand ----

    // Results travel through the strand hop wrapped, since that hop needs a default-constructible value.
    template <typename Read>
    Awaitable<std::optional<std::invoke_result_t<Read, Impl&>>> read(Read reading) {
        co_return reading(*this);
    }

    template <typename Read>
        requires std::is_void_v<std::invoke_result_t<Read, Impl&>>
    Awaitable<void> read(Read reading) {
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
        // Under "until text" a recording saved while the old take waited goes with that take: once its id is
        // replaced below nothing could delete it any more.
        std::optional<RecordingID> abandonedRecording;
        if (retentionPolicy == RetentionPolicy::untilText && waitingRecordingID) {
            abandonedRecording = std::move(waitingRecordingID);
        }
        waitingRecordingID.reset();

        cancelTask(readerTask);
        cancelTask(retryTask);
        currentConnectionSeq = 0;
        framer.reset();
        reducerState = ReducerState();
        currentRecordingID = id ? std::move(*id) : RecordingID(Uuid::makeRandom().text());
        takeStartTime = std::chrono::system_clock::now();
        recordedAudioSamples.clear();
        co_await feedInput(TakeInput::startTake(std::move(langs)));

        if (abandonedRecording && recordingStore && abandonedRecording != currentRecordingID) {
            co_await deleteRecording(*abandonedRecording);
        }
    }

    Awaitable<void> appendAudio(std::vector<std::int16_t> samples) {
        if (shutDown || context.wasStopped) {
            co_return;
        }
        auto chunks = framer.append(samples);
        for (auto& chunk : chunks) {
            co_await appendFrame(std::move(chunk));
        }
    }

    Awaitable<void> appendFrame(std::vector<std::int16_t> chunk) {
        if (shutDown || context.wasStopped || chunk.empty()) {
            co_return;
        }
        if (context.bufferedFrames.size() >= kMaxBufferedFrames) {
            co_await feedInput(TakeInput::tenMinuteCapReached());
            co_return;
        }
        if (rootMeanSquare(chunk) > kSpeechLevel) {
            context.nonSilentSpeechSeconds += static_cast<double>(chunk.size()) / 16000.0;
            context.speechFrameCount += 1;
            if (context.speechFrameCount >= kSpeechFramesNeeded) {
                context.hasSpeech = true;
            }
        }
        recordedAudioSamples.insert(recordedAudioSamples.end(), chunk.begin(), chunk.end());
        AudioFrame frame(currentConnectionSeq, clock->nowNanoseconds(), chunk);
        currentConnectionSeq += 1;
        co_await feedInput(TakeInput::audioFrame(std::move(frame)));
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
        co_await dropHeldAudioUnlessKept();
    }

    Awaitable<void> retry() {
        if (isWaiting(state) || (state.is<TakeState::Failed>() && context.failureRetryable)) {
            reducerState = ReducerState();
        }
        co_await feedInput(TakeInput::userRetryRequested());
    }

    Awaitable<void> discard() {
        if (shutDown) {
            co_return;
        }
        if (recordingStore && currentRecordingID) {
            co_await deleteRecording(*currentRecordingID);
        }
        recordedAudioSamples.clear();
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
        resetPump();
        scheduledDeadlineNs.reset();
        std::vector<Task> tasks;
        for (Task* task : {&readerTask, &retryTask, &deadlineTask, &pumpTask}) {
            if (*task) {
                task->cancel();
                tasks.push_back(std::exchange(*task, Task()));
            }
        }
        if (auto ending = std::exchange(transport, nullptr)) {
            co_await closeQuietly(*ending, kGoingAwayCode, std::string("going_away"));
        }
        for (const Task& task : tasks) {
            co_await task.completion();
        }
    }

    // ---- the input loop ----

    Awaitable<void> feedInput(TakeInput input) {
        if (shutDown) {
            co_return;
        }
        const TakeState old = state;
        auto transition = TakeMachine::transition(state, input, context);
        state = std::move(transition.next);
        rescheduleDeadlineTimer();
        if (!(state == old)) {
            publish(TakeStateChange::stateChanged(old, state));
        }
        if (isWaiting(state) && !isWaiting(old) && recordingStore && currentRecordingID) {
            RecordingMeta meta{*currentRecordingID, takeStartTime, std::nullopt, true};
            waitingRecordingID = currentRecordingID;
            co_await saveRecording(*currentRecordingID, meta);
        }
        for (auto& effect : transition.effects) {
            co_await executeEffect(std::move(effect));
        }
    }

    void publish(TakeStateChange change) {
        if (continuation) {
            continuation->yield(std::move(change));
        }
    }

    Awaitable<void> executeEffect(TakeEffect effect) {
        if (auto* connect = effect.as<TakeEffect::Connect>()) {
            co_await executeConnect(std::move(connect->headers));
        } else if (auto* start = effect.as<TakeEffect::SendStart>()) {
            ClientStartMessage message(start->client, start->langs, start->replay,
                                       requestsPara ? std::optional<bool>(true) : std::nullopt);
            auto json = message.encodeToJSON();
            if (json.ok() && transport) {
                auto sending = transport;
                co_await sendQuietly(*sending, TransportMessage::text(std::move(json).value()));
            }
            startPump();
        } else if (effect.is<TakeEffect::SendAudio>()) {
            kickPump();
        } else if (auto* replay = effect.as<TakeEffect::ReplayBuffer>()) {
            replayMaxRate = std::min(replay->maxRate, VeskaTakeController::replaySpeedLimit);
            kickPump();
        } else if (auto* close = effect.as<TakeEffect::CloseTransport>()) {
            resetPump();
            connectionGeneration += 1;
            cancelTask(readerTask);
            if (auto closing = std::exchange(transport, nullptr)) {
                co_await closeQuietly(*closing, close->code, close->reason);
            }
        } else if (auto* retryEffect = effect.as<TakeEffect::ScheduleRetry>()) {
            cancelTask(retryTask);
            retryTask = Task::spawn(actor.executor(),
                                    runRetryTimer(weak_from_this(), ++retryTimerCount, retryEffect->delayMs));
        } else if (auto* update = effect.as<TakeEffect::UpdateText>()) {
            publish(TakeStateChange::textUpdated(std::move(update->output)));
        } else if (auto* progress = effect.as<TakeEffect::QueueProgress>()) {
            publish(TakeStateChange::queueProgress(progress->position, progress->ahead));
        } else if (auto* completed = effect.as<TakeEffect::Completed>()) {
            co_await keepOrDropOnText();
            publish(TakeStateChange::completed(std::move(completed->finalText)));
        } else if (auto* para = effect.as<TakeEffect::ParaEnded>()) {
            publish(TakeStateChange::paraEnded(std::move(para->result)));
        } else if (auto* failed = effect.as<TakeEffect::Failed>()) {
            if (!context.failureRetryable) {
                co_await dropHeldAudioUnlessKept();
            }
            publish(TakeStateChange::failed(std::move(failed->reason)));
        } else if (effect.is<TakeEffect::SendStop>()) {
            pumpStopPending = true;
            kickPump();
        } else if (effect.is<TakeEffect::ClearInterim>()) {
            reducerState = reducerState.clearedForNewConnection();
            publish(TakeStateChange::textUpdated(render(reducerState)));
        } else if (effect.is<TakeEffect::StopSending>()) {
            resetPump();
        }
    }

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
                startReadingInboundMessages();
                co_await feedInput(TakeInput::transportConnected());
            } else {
                co_await closeQuietly(*connecting, 1000, std::string("waiting"));
            }
        } else if (connectionGeneration == generation) {
            co_await feedInput(connectFailureInput(failure));
        }
    }

    static TakeInput connectFailureInput(const std::exception_ptr& failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const TransportCloseError& error) {
            if (!error.httpStatus()) {
                return TakeInput::transportError(error.reason() ? *error.reason() : std::to_string(error.code()));
            }
            if (*error.httpStatus() == 426) {
                return TakeInput::clientOutdated(outdatedInfo(error));
            }
            return TakeInput::handshakeRejected(*error.httpStatus());
        } catch (const std::exception& error) {
            return TakeInput::transportError(error.what());
        } catch (...) {
            return TakeInput::transportError("unknown error");
        }
    }

    static std::optional<ApiInfo> outdatedInfo(const TransportCloseError& error) {
        if (!error.body()) {
            return std::nullopt;
        }
        const auto& body = *error.body();
        return ApiCompat::outdated(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    }

    // ---- retention ----

    Awaitable<void> keepOrDropOnText() {
        if (!recordingStore || !currentRecordingID) {
            co_return;
        }
        if (retentionPolicy == RetentionPolicy::untilText) {
            co_await deleteRecording(*currentRecordingID);
            recordedAudioSamples.clear();
        } else {
            RecordingMeta meta{*currentRecordingID, takeStartTime, std::chrono::system_clock::now(), false};
            co_await saveRecording(*currentRecordingID, meta);
        }
        waitingRecordingID.reset();
    }

    Awaitable<void> dropHeldAudioUnlessKept() {
        if (retentionPolicy != RetentionPolicy::untilText) {
            co_return;
        }
        if (recordingStore && currentRecordingID) {
            co_await deleteRecording(*currentRecordingID);
        }
        recordedAudioSamples.clear();
        waitingRecordingID.reset();
    }

    Awaitable<void> saveRecording(RecordingID id, RecordingMeta meta) {
        auto store = recordingStore;
        try {
            co_await store->save(id, recordedAudioSamples, meta);
        } catch (...) {
            // A failed save leaves the take going; the samples stay in memory.
        }
    }

    Awaitable<void> deleteRecording(RecordingID id) {
        auto store = recordingStore;
        if (waitingRecordingID == id) {
            waitingRecordingID.reset();
        }
        try {
            co_await store->deleteRecording(id);
        } catch (...) {
            // A recording that cannot be deleted is no reason to stop the take.
        }
    }

    // ---- transport helpers ----

    static Awaitable<void> sendQuietly(VeskaTransport& target, TransportMessage message) {
        try {
            co_await target.send(std::move(message));
        } catch (...) {
        }
    }

    static Awaitable<bool> sendChecked(VeskaTransport& target, TransportMessage message) {
        try {
            co_await target.send(std::move(message));
        } catch (...) {
            co_return false;
        }
        co_return true;
    }

    static Awaitable<void> closeQuietly(VeskaTransport& target, std::uint16_t code, std::optional<std::string> reason) {
        try {
            co_await target.close(code, std::move(reason));
        } catch (...) {
        }
    }

    static void cancelTask(Task& task) {
        if (task) {
            task.cancel();
            task = Task();
        }
    }

    // ---- the paced pump ----

    void resetPump() {
        pumpGeneration += 1;
        pumpReady = false;
        pumpSent = 0;
        pumpStopPending = false;
        pumpStopSent = false;
        cancelTask(pumpTask);
        kickPump();
    }

    void startPump() {
        if (pumpReady || shutDown) {
            return;
        }
        pumpReady = true;
        pumpPaceStartNs = clock->nowNanoseconds();
        pumpTask = Task::spawn(actor.executor(), runPumpTask(weak_from_this(), pumpGeneration));
    }

    void kickPump() {
        if (pumpWaiter) {
            auto waiter = std::move(*pumpWaiter);
            pumpWaiter.reset();
            waiter.resume();
        }
    }

    static Awaitable<void> runPumpTask(std::weak_ptr<Impl> weak, std::uint64_t generation) {
        if (auto self = weak.lock()) {
            co_await self->runPump(generation);
        }
    }

    Awaitable<void> runPump(std::uint64_t generation) {
        const auto sending = transport;
        if (!sending) {
            co_return;
        }
        for (;;) {
            const bool cancelled = co_await Task::isCurrentCancelled();
            if (cancelled || pumpGeneration != generation || !context.isTransportConnected) {
                co_return;
            }
            const std::size_t index = pumpSent;
            if (index < context.bufferedFrames.size()) {
                pumpSent = index + 1;
                auto bytes = wireFrame(static_cast<std::uint32_t>(index), context.bufferedFrames[index],
                                       clock->nowNanoseconds());
                co_await sendQuietly(*sending, TransportMessage::binary(std::move(bytes)));
                const std::uint64_t interval = ReplayRate::intervalNs(replayMaxRate);
                const std::uint64_t target =
                    saturating::add(pumpPaceStartNs, saturating::multiply(static_cast<std::uint64_t>(index) + 1, interval));
                const std::uint64_t now = clock->nowNanoseconds();
                if (target > now) {
                    try {
                        co_await clock->sleep(target - now);
                    } catch (...) {
                        // A cancelled sleep ends the pump at the next check.
                    }
                }
                continue;
            }
            if (pumpStopPending && !pumpStopSent) {
                pumpStopSent = true;
                const bool sent = co_await sendChecked(*sending, TransportMessage::text(kStopMessage));
                if (sent && pumpGeneration == generation) {
                    co_await feedInput(TakeInput::stopDelivered());
                }
                continue;
            }
            auto [waiter, resumer] = makeOneShot();
            pumpWaiter = std::move(resumer);
            try {
                co_await waiter.wait();
            } catch (const CancelledError&) {
                // Checked at the top of the loop.
            }
        }
    }

    // ---- inbound messages ----

    void startReadingInboundMessages() {
        cancelTask(readerTask);
        if (!transport) {
            return;
        }
        readerTask = Task::spawn(actor.executor(), runReader(weak_from_this(), transport, connectionGeneration));
    }

    static Awaitable<void> runReader(std::weak_ptr<Impl> weak, std::shared_ptr<VeskaTransport> reading,
                                     std::uint64_t generation) {
        for (;;) {
            const bool cancelled = co_await Task::isCurrentCancelled();
            if (cancelled) {
                co_return;
            }
            std::optional<TransportMessage> message;
            std::exception_ptr failure;
            try {
                message = co_await reading->receive();
            } catch (...) {
                failure = std::current_exception();
            }
            if (message) {
                if (message->isText()) {
                    if (auto self = weak.lock()) {
                        co_await self->handleInboundText(std::move(*message).takeText(), generation);
                    }
                }
                continue;
            }
            // A reader that was cancelled was told to stop; its connection's end is no news to the machine.
            const bool stopped = co_await Task::isCurrentCancelled();
            if (stopped) {
                co_return;
            }
            auto self = weak.lock();
            if (!self || self->connectionGeneration != generation || self->shutDown) {
                co_return;
            }
            co_await self->feedInput(receiveFailureInput(failure));
            co_return;
        }
    }

    static TakeInput receiveFailureInput(const std::exception_ptr& failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const TransportCloseError& error) {
            if (!error.httpStatus()) {
                return TakeInput::transportClosed(error.code(), error.reason());
            }
            if (*error.httpStatus() == 426) {
                return TakeInput::clientOutdated(outdatedInfo(error));
            }
            return TakeInput::handshakeRejected(*error.httpStatus());
        } catch (const std::exception& error) {
            return TakeInput::transportClosed(1006, std::string(error.what()));
        } catch (...) {
            return TakeInput::transportClosed(1006, std::string("unknown error"));
        }
    }

    Awaitable<void> handleInboundText(std::string text, std::uint64_t generation) {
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
                replayMaxRate = *ack->replayMaxRate;
            }
        }
        reducerState = reduce(std::move(reducerState), event);
        publish(TakeStateChange::textUpdated(render(reducerState)));
        if (const auto* lang = event.get<LangEvent>()) {
            publish(TakeStateChange::languageIdentified(lang->lang));
        }
        co_await feedInput(TakeInput::serverEvent(std::move(event)));
    }

    // ---- timers ----

    void rescheduleDeadlineTimer() {
        const std::optional<std::uint64_t> next = TakeMachine::nextDeadlineNs(state, context);
        if (next == scheduledDeadlineNs) {
            return;
        }
        cancelTask(deadlineTask);
        scheduledDeadlineNs = next;
        if (!next || shutDown) {
            return;
        }
        deadlineTask = Task::spawn(actor.executor(), runDeadlineTimer(weak_from_this(), clock, *next));
    }

    static Awaitable<void> runDeadlineTimer(std::weak_ptr<Impl> weak, std::shared_ptr<VeskaClock> timerClock,
                                            std::uint64_t deadline) {
        const std::uint64_t now = timerClock->nowNanoseconds();
        if (now < deadline) {
            try {
                co_await timerClock->sleep(deadline - now);
            } catch (const CancelledError&) {
                co_return;
            }
        }
        const bool cancelled = co_await Task::isCurrentCancelled();
        if (cancelled) {
            co_return;
        }
        auto self = weak.lock();
        if (!self || self->scheduledDeadlineNs != deadline) {
            co_return;
        }
        self->scheduledDeadlineNs.reset();
        self->deadlineTask = Task();
        co_await self->feedInput(TakeInput::clockAdvance());
    }

    static Awaitable<void> runRetryTimer(std::weak_ptr<Impl> weak, std::uint64_t timer, std::uint64_t delayMs) {
        auto self = weak.lock();
        if (!self) {
            co_return;
        }
        try {
            co_await self->clock->sleep(saturating::millisecondsToNanoseconds(delayMs));
        } catch (const CancelledError&) {
            co_return;
        }
        // A timer that fired has nothing left to cancel: a retry scheduled while this input's effects run must
        // not cancel the task carrying them out.
        if (self->retryTimerCount == timer) {
            self->retryTask = Task();
        }
        co_await self->feedInput(TakeInput::retryTimerFired());
    }
};

VeskaTakeController::VeskaTakeController(const asio::any_io_executor& executor, Url serverURL,
                                         std::string clientIdentifier, TransportFactory transportFactory,
                                         std::shared_ptr<VeskaClock> clock, std::shared_ptr<VeskaRNG> rng,
                                         std::shared_ptr<RecordingStore> recordingStore,
                                         RetentionPolicy retentionPolicy, ParaRequest paraRequest)
    : impl_(std::make_shared<Impl>(executor, std::move(serverURL), std::move(clientIdentifier),
                                   std::move(transportFactory), std::move(clock), std::move(rng),
                                   std::move(recordingStore), retentionPolicy, paraRequest)) {}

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
    return readOnStrand(impl_, [](Impl& self) { return self.retentionPolicy; });
}

Awaitable<void> VeskaTakeController::setRetentionPolicy(RetentionPolicy policy) {
    return readOnStrand(impl_, [policy](Impl& self) { self.retentionPolicy = policy; });
}

Awaitable<AsyncStream<TakeStateChange>> VeskaTakeController::events() {
    auto held = impl_;
    auto stream = co_await held->actor.run(held->makeEvents());
    co_return std::move(*stream);
}

Awaitable<TakeState> VeskaTakeController::currentState() const {
    return readOnStrand(impl_, [](Impl& self) { return self.state; });
}

Awaitable<ReducerState> VeskaTakeController::currentReducerState() const {
    return readOnStrand(impl_, [](Impl& self) { return self.reducerState; });
}

Awaitable<bool> VeskaTakeController::paraAwaited() const {
    return readOnStrand(impl_, [](Impl& self) { return self.context.paraAwaited; });
}

Awaitable<bool> VeskaTakeController::failureIsRetryable() const {
    return readOnStrand(impl_, [](Impl& self) {
        return self.state.is<TakeState::Failed>() && self.context.failureRetryable;
    });
}

Awaitable<bool> VeskaTakeController::capReached() const {
    return readOnStrand(impl_, [](Impl& self) { return self.context.capReached; });
}

Awaitable<std::optional<std::string>> VeskaTakeController::failureCode() const {
    return readOnStrand(impl_, [](Impl& self) {
        return self.state.is<TakeState::Failed>() ? self.context.failureCode : std::nullopt;
    });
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
