#include "VeskaCore/Controller/CaptureSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "Runtime/RuntimeTestSupport.h"
#include "VeskaCore/Controller/VeskaTakeController.h"
#include "VeskaCore/Model/AudioFrame.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/Support/Url.h"
#include "VeskaCore/Transport/SystemVeskaClock.h"
#include "VeskaTesting/FixedRNG.h"
#include "VeskaTesting/ScriptedTransport.h"

// The session hands audio from a capture thread to a take controller on the I/O threads while the coordinator's
// thread starts and stops it: these tests run each side on a thread of its own, as the program does, so that
// ThreadSanitizer sees the real hand-overs.
namespace veska::capture_session_test {

using Chunk = std::vector<std::int16_t>;

const std::string kLiveAck = R"({"ev":"ack","format":"s16le","sample_rate":16000})";
const std::string kStopMessage = R"({"type":"stop"})";

// Waits for another thread to make `done` hold, at most 10 s; whether it did.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// One frame's worth of samples, each `value`: the frame's first sample names the chunk it came from.
Chunk chunkNumbered(int value) { return Chunk(VeskaTakeController::frameSamples, static_cast<std::int16_t>(value)); }

// A microphone whose chunks come from the test's own thread, as a capture thread hands them over. Asked to drain,
// it lets the test hand on the tail, then ends the stream or (`endsOnDrain` false) never does.
class ThreadedMicrophone final : public VeskaAudioSource {
public:
    explicit ThreadedMicrophone(bool endsOnDrain = true) : endsOnDrain_(endsOnDrain) {}

    AsyncStream<Chunk> frames() override {
        auto [stream, producer] = AsyncStream<Chunk>::makeStream();
        const std::lock_guard lock(mutex_);
        producer_ = producer;
        changed_.notify_all();
        return std::move(stream);
    }

    bool drain() override {
        const std::lock_guard lock(mutex_);
        drainAsked_ = true;
        changed_.notify_all();
        return true;
    }

    bool waitUntilOpened() {
        return waitFor([this] { return producer_.has_value(); });
    }
    bool waitUntilDrainAsked() {
        return waitFor([this] { return drainAsked_; });
    }

    bool hand(const Chunk& chunk) { return producer().yield(chunk); }

    void endIfItWould() {
        if (endsOnDrain_) {
            producer().finish();
        }
    }

private:
    AsyncStream<Chunk>::Continuation producer() {
        const std::lock_guard lock(mutex_);
        return producer_.value_or(AsyncStream<Chunk>::Continuation{});
    }

    bool waitFor(const std::function<bool()>& done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), done);
    }

    const bool endsOnDrain_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<AsyncStream<Chunk>::Continuation> producer_;
    bool drainAsked_ = false;
};

// The program's threads: the coordinator's (`gui`) and the I/O executor the controller and the capture run on.
class SessionThreads {
public:
    SessionThreads()
        : clock(std::make_shared<SystemVeskaClock>()),
          service(std::make_shared<testkit::ScriptedService>(clock)),
          controller(std::make_unique<VeskaTakeController>(
              io.get_executor(), *Url::parse("https://dictation.test"), "veska-test/1",
              [service = service] { return service->makeTransport(); }, clock, std::make_shared<testkit::FixedRNG>(),
              nullptr, RetentionPolicy::untilText, VeskaTakeController::ParaRequest::requested)),
          ioThread_(io, 1),
          guiThread_(gui, 1),
          session(std::make_unique<CaptureSession>(gui.get_executor(), io.get_executor())) {}

    ~SessionThreads() {
        onGui([this] { session.reset(); });
        onIo(controller->shutdown());
        ioThread_.stop();
        guiThread_.stop();
    }

    // Runs `work` on the coordinator's thread and waits for it.
    void onGui(const std::function<void()>& work) {
        std::promise<void> done;
        asio::post(gui, [&] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    }

    // Runs an operation on `executor` to its end and waits for it, at most 10 s.
    bool runTo(const asio::any_io_executor& executor, Awaitable<void> operation) {
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        Task::spawn(executor, finishThen(std::move(operation), done));
        return finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }
    bool onIo(Awaitable<void> operation) { return runTo(io.get_executor(), std::move(operation)); }

    // Blocks the thread running `context` until open(), as a long frame or a modal dialog would block the
    // coordinator's, or other work the I/O thread's.
    class Gate {
    public:
        explicit Gate(asio::io_context& context) : state_(std::make_shared<State>()) {
            asio::post(context, [state = state_] {
                std::unique_lock lock(state->mutex);
                state->changed.wait(lock, [&] { return state->open; });
            });
        }
        ~Gate() {
            const std::lock_guard lock(state_->mutex);
            state_->open = true;
            state_->changed.notify_all();
        }
        Gate(const Gate&) = delete;
        Gate& operator=(const Gate&) = delete;

    private:
        struct State {
            std::mutex mutex;
            std::condition_variable changed;
            bool open = false;
        };
        std::shared_ptr<State> state_;
    };

    // The first sample of every frame the service has had, in order.
    std::vector<int> sentChunks() {
        std::vector<int> numbers;
        for (const auto& sent : service->last()->sent()) {
            if (sent.message.isBinary()) {
                numbers.push_back(AudioFrame::decode(sent.message.bytes()).value().toInt16Samples().front());
            }
        }
        return numbers;
    }

    // Starts a capture and its take from the coordinator's thread and lets the service make the take live.
    bool startLiveTake(const std::shared_ptr<ThreadedMicrophone>& microphone) {
        onGui([&] { generation = session->start(microphone, *controller); });
        Task::spawn(io.get_executor(), controller->startTake(std::nullopt, std::nullopt));
        if (!eventually([this] { return service->attempts() == 1 && service->last()->connectCalled(); })) {
            return false;
        }
        service->last()->serverSendsText(kLiveAck);
        return true;
    }

    asio::io_context io;
    asio::io_context gui;
    std::shared_ptr<SystemVeskaClock> clock;
    std::shared_ptr<testkit::ScriptedService> service;
    std::unique_ptr<VeskaTakeController> controller;

private:
    static Awaitable<void> finishThen(Awaitable<void> operation, std::shared_ptr<std::promise<void>> done) {
        co_await std::move(operation);
        done->set_value();
    }

    testkit::ContextThreads ioThread_;
    testkit::ContextThreads guiThread_;

public:
    std::unique_ptr<CaptureSession> session;
    std::uint64_t generation = 0;
};

std::vector<int> numbersUpTo(int count) {
    std::vector<int> numbers;
    for (int k = 1; k <= count; ++k) {
        numbers.push_back(k);
    }
    return numbers;
}

// Every chunk captured while the coordinator's thread is blocked reaches the service in order; once stop()
// has returned on that thread, no later chunk of the capture does, whatever the capture thread still hands on.
TEST(CaptureSessionThreads, ChunksReachTheTakeWithTheCoordinatorBlockedAndNoneAfterTheStop) {
    SessionThreads threads;
    auto microphone = std::make_shared<ThreadedMicrophone>();
    std::atomic<int> firstChunks = 0;
    threads.onGui([&] { threads.session->onFirstChunk = [&] { ++firstChunks; }; });
    ASSERT_TRUE(threads.startLiveTake(microphone));
    ASSERT_TRUE(microphone->waitUntilOpened());

    std::optional<SessionThreads::Gate> guiBusy(threads.gui);
    constexpr int kCaptured = 12;
    for (int k = 1; k <= kCaptured; ++k) {
        ASSERT_TRUE(microphone->hand(chunkNumbered(k)));
    }
    EXPECT_TRUE(eventually([&] { return threads.sentChunks().size() == kCaptured; }));
    EXPECT_EQ(threads.sentChunks(), numbersUpTo(kCaptured));
    EXPECT_EQ(firstChunks.load(), 0) << "the coordinator's thread is blocked: its event waits";
    guiBusy.reset();

    // Captured before the stop, but the capture's strand is busy until after it: they must not reach the take.
    std::optional<SessionThreads::Gate> ioBusy(threads.io);
    for (int k = kCaptured + 1; k <= kCaptured + 5; ++k) {
        ASSERT_TRUE(microphone->hand(chunkNumbered(k)));
    }
    threads.onGui([&] { threads.session->stop(); });
    ioBusy.reset();
    // And handed on after it.
    for (int k = kCaptured + 6; k <= kCaptured + 8; ++k) {
        microphone->hand(chunkNumbered(k));
    }
    ASSERT_TRUE(threads.onIo(threads.controller->stopTake()));
    // The stop goes to the service after every frame the take had.
    EXPECT_TRUE(eventually([&] {
        const auto texts = threads.service->last()->sentTexts();
        return !texts.empty() && texts.back() == kStopMessage;
    }));
    EXPECT_EQ(threads.sentChunks(), numbersUpTo(kCaptured));
    threads.onGui([&] { EXPECT_EQ(firstChunks.load(), 1); });
}

// A stop given while the capture thread hands chunks on as fast as it can: whatever reached the take is the
// capture's first chunks, in order, with none missing between them. Under ThreadSanitizer this is the race of the
// coordinator's stop with the capture strand's hand-over.
TEST(CaptureSessionThreads, AStopRacingTheCaptureThreadLeavesAnUnbrokenPrefix) {
    SessionThreads threads;
    auto microphone = std::make_shared<ThreadedMicrophone>();
    ASSERT_TRUE(threads.startLiveTake(microphone));
    ASSERT_TRUE(microphone->waitUntilOpened());
    constexpr int kHanded = 200;
    std::atomic<int> handed = 0;
    std::thread capture([&] {
        for (int k = 1; k <= kHanded; ++k) {
            microphone->hand(chunkNumbered(k));
            handed = k;
        }
    });
    EXPECT_TRUE(eventually([&] { return handed.load() >= kHanded / 4; }));
    threads.onGui([&] { threads.session->stop(); });
    capture.join();
    ASSERT_TRUE(threads.onIo(threads.controller->stopTake()));
    EXPECT_TRUE(eventually([&] {
        const auto texts = threads.service->last()->sentTexts();
        return !texts.empty() && texts.back() == kStopMessage;
    }));
    const std::vector<int> sent = threads.sentChunks();
    EXPECT_EQ(sent, numbersUpTo(static_cast<int>(sent.size())));
}

// A stop that drains hands on the tail the microphone still held, from the capture thread, and ends the capture
// when the stream ends or, for a source that never ends it, when the drain's limit passes.
TEST(CaptureSessionThreads, ADrainingStopHandsOnTheTailThenEndsTheCapture) {
    for (const bool endsOnDrain : {true, false}) {
        SCOPED_TRACE(endsOnDrain ? "the source ends its stream" : "the source never ends it");
        SessionThreads threads;
        auto microphone = std::make_shared<ThreadedMicrophone>(endsOnDrain);
        ASSERT_TRUE(threads.startLiveTake(microphone));
        ASSERT_TRUE(microphone->waitUntilOpened());
        for (int k = 1; k <= 4; ++k) {
            ASSERT_TRUE(microphone->hand(chunkNumbered(k)));
        }
        bool released = false;
        threads.onGui([&] { released = threads.session->release(threads.generation); });
        ASSERT_TRUE(released);

        std::thread tail([&] {
            if (microphone->waitUntilDrainAsked()) {
                microphone->hand(chunkNumbered(5));
                microphone->hand(chunkNumbered(6));
                microphone->endIfItWould();
            }
        });
        EXPECT_TRUE(threads.runTo(threads.gui.get_executor(), threads.session->stopAfterDrain(*threads.clock)));
        tail.join();
        EXPECT_TRUE(eventually([&] { return threads.sentChunks().size() == 6; }));
        EXPECT_EQ(threads.sentChunks(), numbersUpTo(6));
        threads.onGui([&] { EXPECT_FALSE(threads.session->running()); });
    }
}

}  // namespace veska::capture_session_test
