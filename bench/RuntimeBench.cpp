// Costs of the concurrency runtime on the take engine's hot paths: a call that hops onto an actor and back
// (every appendAudio and every inbound event enters the take controller this way), and an element handed
// through an AsyncStream from a producer thread to a consumer task (audio chunks, inbound messages).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <thread>

#include <asio/io_context.hpp>

#include "VeskaCore/Runtime/Actor.h"
#include "VeskaCore/Runtime/AsyncStream.h"
#include "VeskaCore/Runtime/Task.h"

namespace veska {
namespace {

class Counter {
public:
    explicit Counter(const asio::any_io_executor& executor) : actor_(executor) {}
    Awaitable<void> add(std::int64_t amount) { return actor_.run(addIsolated(amount)); }
    std::int64_t total() const { return total_; }

private:
    Awaitable<void> addIsolated(std::int64_t amount) {
        total_ += amount;
        co_return;
    }

    Actor actor_;
    std::int64_t total_ = 0;
};

Awaitable<void> hopMany(Counter* counter, std::int64_t times) {
    for (std::int64_t i = 0; i < times; ++i) {
        co_await counter->add(1);
    }
}

void BM_ActorHopFromAnotherTask(benchmark::State& state) {
    constexpr std::int64_t kHops = 1000;
    for (auto _ : state) {
        asio::io_context io;
        Counter counter(io.get_executor());
        Task::spawn(io.get_executor(), hopMany(&counter, kHops));
        io.run();
        benchmark::DoNotOptimize(counter.total());
    }
    state.SetItemsProcessed(state.iterations() * kHops);
}
BENCHMARK(BM_ActorHopFromAnotherTask)->Unit(benchmark::kMicrosecond);

Awaitable<void> drain(AsyncStream<std::int64_t>* stream, std::int64_t* sum) {
    while (auto value = co_await stream->next()) {
        *sum += *value;
    }
}

void BM_StreamHandOffAcrossThreads(benchmark::State& state) {
    const auto count = state.range(0);
    for (auto _ : state) {
        asio::io_context io;
        auto [stream, producer] = AsyncStream<std::int64_t>::makeStream();
        std::int64_t sum = 0;
        Task::spawn(io.get_executor(), drain(&stream, &sum));
        std::thread feeder([continuation = std::move(producer), count] {
            for (std::int64_t i = 0; i < count; ++i) {
                continuation.yield(i);
            }
        });
        io.run();
        feeder.join();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_StreamHandOffAcrossThreads)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace veska
