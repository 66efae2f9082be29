// The take controller's audio path: how fast a ten-minute take is replayed after a dropped connection when the
// service's ack allows a very high rate, and what a live take costs in CPU. The transport is an in-memory sink
// that answers like a service (ack, partial text, final), so the figures are the controller's own: framing,
// the machine's buffer, the paced pump, the inbound reader, the reducer and the event stream.
//
//   veska-bench --benchmark_filter=TakeController
//
// Counters: replay_x_realtime (audio seconds per wall second of the replay), cpu_s_per_audio_min (process CPU
// seconds per minute of take audio).

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

#include "VeskaCore/Controller/VeskaTakeController.h"
#include "VeskaCore/Runtime/AsyncStream.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/Support/Url.h"
#include "VeskaCore/Transport/SystemVeskaClock.h"
#include "VeskaCore/Transport/TransportCloseError.h"
#include "VeskaCore/Transport/VeskaRNG.h"
#include "VeskaCore/Transport/VeskaTransport.h"
#include "VeskaTesting/FixedRNG.h"
#include "VeskaTesting/VirtualVeskaClock.h"

namespace veska {
namespace {

constexpr std::size_t kFrame = VeskaTakeController::frameSamples;
constexpr std::size_t kTenMinutesOfFrames = 6000;

double processCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double monotonicSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A service in memory. Connection `dropAt` is dropped once it has received a frame; every connection is
// acknowledged (with `ackRate` as its replay rate when given), gets a partial every `partialEvery` frames and a
// final after the stop.
class SinkTransport final : public VeskaTransport {
public:
    struct Plan {
        bool drop = false;
        std::optional<double> ackRate;
        std::size_t partialEvery = 0;
    };
    struct Marks {
        std::mutex mutex;
        double startWall = 0;
        double startCpu = 0;
        double stopWall = 0;
        double stopCpu = 0;
        std::size_t frames = 0;
    };

    SinkTransport(Plan plan, std::shared_ptr<Marks> marks) : plan_(plan), marks_(std::move(marks)) {
        auto [stream, producer] = AsyncStream<Inbound>::makeStream();
        inbound_ = std::make_shared<AsyncStream<Inbound>>(std::move(stream));
        producer_ = std::move(producer);
    }

    Awaitable<void> connect(const Url&, const HttpHeaders&) override { co_return; }

    Awaitable<void> send(TransportMessage message) override {
        if (message.isText()) {
            const bool stop = message.textValue().find("\"stop\"") != std::string::npos;
            std::lock_guard lock(marks_->mutex);
            if (stop) {
                marks_->stopWall = monotonicSeconds();
                marks_->stopCpu = processCpuSeconds();
                producer_.yield(TransportMessage::text(R"({"ev":"final","text":"done"})"));
                producer_.yield(TransportCloseError(1000, std::nullopt));
            } else {
                marks_->startWall = monotonicSeconds();
                marks_->startCpu = processCpuSeconds();
                std::string ack = R"({"ev":"ack","format":"s16le","sample_rate":16000)";
                if (plan_.ackRate) {
                    ack += ",\"replay_max_rate\":" + std::to_string(*plan_.ackRate);
                }
                producer_.yield(TransportMessage::text(ack + "}"));
            }
            co_return;
        }
        ++frames_;
        {
            std::lock_guard lock(marks_->mutex);
            marks_->frames += 1;
        }
        if (plan_.drop) {
            producer_.yield(TransportCloseError(1006, std::string("dropped")));
            plan_.drop = false;
        } else if (plan_.partialEvery && frames_ % plan_.partialEvery == 0) {
            producer_.yield(TransportMessage::text(R"({"ev":"partial","engine":"b","idx":)" +
                                                   std::to_string(frames_ / 50) + R"(,"text":"word )" +
                                                   std::to_string(frames_) + "\"}"));
        }
    }

    Awaitable<TransportMessage> receive() override {
        auto stream = inbound_;
        auto next = co_await stream->next();
        if (!next) {
            throw TransportCloseError(1006, std::string("closed"));
        }
        if (auto* error = std::get_if<TransportCloseError>(&*next)) {
            throw *error;
        }
        co_return std::get<TransportMessage>(std::move(*next));
    }

    Awaitable<void> close(std::uint16_t, std::optional<std::string>) override {
        producer_.finish();
        co_return;
    }

private:
    using Inbound = std::variant<TransportMessage, TransportCloseError>;

    Plan plan_;
    std::shared_ptr<Marks> marks_;
    std::size_t frames_ = 0;
    std::shared_ptr<AsyncStream<Inbound>> inbound_;
    AsyncStream<Inbound>::Continuation producer_;
};

Awaitable<void> drain(AsyncStream<TakeStateChange> stream, bool* completed) {
    for (;;) {
        auto change = co_await stream.next();
        if (!change) {
            break;
        }
        if (change->is<TakeStateChange::Completed>()) {
            *completed = true;
        }
    }
}

template <typename T>
Awaitable<void> keep(Awaitable<T> operation, std::optional<T>* into) {
    into->emplace(co_await std::move(operation));
}

void runUntilDone(asio::io_context& io, const Task& task) {
    while (!task.isFinished()) {
        io.restart();
        io.run_one();
    }
}

// A ten-minute take whose connection drops after its first frame; the second connection's ack allows the
// rate in the argument. Times the replay from the second start message to its stop message.
void BM_TakeControllerReplayAfterDrop(benchmark::State& state) {
    const double ackRate = static_cast<double>(state.range(0));
    const std::vector<std::int16_t> take(kTenMinutesOfFrames * kFrame, 1200);
    double wall = 0;
    double cpu = 0;
    for (auto _ : state) {
        asio::io_context io;
        auto marks = std::make_shared<SinkTransport::Marks>();
        auto attempt = std::make_shared<int>(0);
        VeskaTakeController controller(
            io.get_executor(), *Url::parse("ws://bench.test"), "veska-bench/1",
            [marks, attempt, ackRate] {
                SinkTransport::Plan plan;
                plan.drop = (*attempt)++ == 0;
                if (!plan.drop) {
                    plan.ackRate = ackRate;
                }
                return std::make_shared<SinkTransport>(plan, marks);
            },
            std::make_shared<SystemVeskaClock>(),
            std::make_shared<testkit::FixedRNG>(testkit::FixedRNG::Rule::floorDelay), nullptr,
            RetentionPolicy::untilText, VeskaTakeController::ParaRequest::notRequested);
        std::optional<AsyncStream<TakeStateChange>> events;
        runUntilDone(io, Task::spawn(io.get_executor(), keep(controller.events(), &events)));
        bool completed = false;
        Task drainer = Task::spawn(io.get_executor(), drain(std::move(*events), &completed));

        runUntilDone(io, Task::spawn(io.get_executor(), controller.startTake(std::nullopt, std::nullopt)));
        runUntilDone(io, Task::spawn(io.get_executor(), controller.appendAudio(take)));
        runUntilDone(io, Task::spawn(io.get_executor(), controller.stopTake()));
        while (!completed) {
            io.restart();
            io.run_one();
        }
        wall += marks->stopWall - marks->startWall;
        cpu += marks->stopCpu - marks->startCpu;
        runUntilDone(io, Task::spawn(io.get_executor(), controller.shutdown()));
        drainer.cancel();
        io.restart();
        io.poll();
        if (marks->frames < kTenMinutesOfFrames) {
            state.SkipWithError("the replay did not send the whole take");
            break;
        }
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["replay_x_realtime"] = 600.0 * iterations / wall;
    state.counters["cpu_s_per_audio_min"] = cpu / iterations / 10.0;
    state.counters["replay_wall_ms"] = wall / iterations * 1000.0;
}
BENCHMARK(BM_TakeControllerReplayAfterDrop)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(5);

// One minute of live audio, a frame every 100 ms of virtual time, a partial every five frames; the CPU the
// process spends on it, per minute of audio.
void BM_TakeControllerLiveMinute(benchmark::State& state) {
    const std::vector<std::int16_t> frame(kFrame, 1200);
    double cpu = 0;
    for (auto _ : state) {
        asio::io_context io;
        auto clock = std::make_shared<VirtualVeskaClock>(1'000'000'000);
        auto marks = std::make_shared<SinkTransport::Marks>();
        VeskaTakeController controller(
            io.get_executor(), *Url::parse("ws://bench.test"), "veska-bench/1",
            [marks] {
                SinkTransport::Plan plan;
                plan.partialEvery = 5;
                return std::make_shared<SinkTransport>(plan, marks);
            },
            clock, std::make_shared<testkit::FixedRNG>(testkit::FixedRNG::Rule::floorDelay), nullptr,
            RetentionPolicy::untilText, VeskaTakeController::ParaRequest::notRequested);
        std::optional<AsyncStream<TakeStateChange>> events;
        runUntilDone(io, Task::spawn(io.get_executor(), keep(controller.events(), &events)));
        bool completed = false;
        Task drainer = Task::spawn(io.get_executor(), drain(std::move(*events), &completed));
        runUntilDone(io, Task::spawn(io.get_executor(), controller.startTake(std::nullopt, std::nullopt)));

        const double start = processCpuSeconds();
        for (int i = 0; i < 600; ++i) {
            runUntilDone(io, Task::spawn(io.get_executor(), controller.appendAudio(frame)));
            clock->advance(100'000'000);
            io.restart();
            io.poll();
        }
        runUntilDone(io, Task::spawn(io.get_executor(), controller.stopTake()));
        while (!completed) {
            clock->advance(25'000'000);
            io.restart();
            io.poll();
        }
        cpu += processCpuSeconds() - start;
        runUntilDone(io, Task::spawn(io.get_executor(), controller.shutdown()));
        drainer.cancel();
        io.restart();
        io.poll();
    }
    state.counters["cpu_s_per_audio_min"] = cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TakeControllerLiveMinute)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace veska
