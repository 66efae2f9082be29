// Latencies of the desktop platform on the way into a take: from a key press (injected through XTest) to the
// gesture machine's action reaching the main executor, and from the start of a microphone capture to its first
// 1,600 samples (one frame of the stream). Both need the private test desktop.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <asio/io_context.hpp>

#include "BenchDesktop.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaLinux/Audio/PulseMicrophone.h"
#include "VeskaLinux/Keyboard/HoldShortcutListener.h"

namespace veska {
namespace {

using Clock = std::chrono::steady_clock;

// The median and the 90th percentile of the per-iteration latencies, in milliseconds, beside the mean that
// the library reports.
void reportSpread(benchmark::State& state, std::vector<double> seconds) {
    // A run that fails in its first iteration has no samples, and the indexing below needs at
    // least one.
    if (seconds.empty()) {
        return;
    }
    std::sort(seconds.begin(), seconds.end());
    // Index size/2 of the sorted values: 100 of 200 key presses, 15 of 30 captures. The 90th
    // percentile takes indexes 180 and 27.
    state.counters["median_ms"] = benchmark::Counter(seconds[seconds.size() / 2] * 1000.0);
    state.counters["p90_ms"] = benchmark::Counter(seconds[seconds.size() * 9 / 10] * 1000.0);
}

void BM_KeyPressToGestureAction(benchmark::State& state) {
    if (!bench::inDesktopSession()) {
        state.SkipWithError("needs the private test desktop (scripts/desktop-session.sh)");
        return;
    }
    asio::io_context io;
    std::vector<HotkeyAction> actions;
    Clock::time_point acted;
    // The callback writes to the two locals above by reference; declared before the listener, they
    // outlive it.
    HoldShortcutListener listener(
        HotkeyMachine(HotkeyMode::ctrlOpt, false, false), io.get_executor(),
        [&](HotkeyAction action) {
            // Stamped inside the callback, so the time pumpUntil takes to notice the new action is
            // not counted.
            acted = Clock::now();
            actions.push_back(action);
        },
        std::make_shared<SyntheticKeyLedger>());
    if (!listener.start().ok()) {
        state.SkipWithError("the key listener could not start");
        return;
    }
    std::vector<double> latencies;
    for (auto _ : state) {
        // Control goes down before the clock starts; the latency is that of the Alt press which
        // completes the chord.
        bench::pressKey("Control_L");
        const std::size_t before = actions.size();
        // Taken before the injection, so the round trip to the X server is part of the latency.
        const auto pressed = Clock::now();
        bench::pressKey("Alt_L");
        if (!bench::pumpUntil(io, [&] { return actions.size() > before; })) {
            state.SkipWithError("no action arrived");
            break;
        }
        latencies.push_back(std::chrono::duration<double>(acted - pressed).count());
        state.SetIterationTime(latencies.back());
        bench::releaseKey("Alt_L");
        bench::releaseKey("Control_L");
        // The release is expected to bring a second action: with 0 before, the press makes it 1
        // and this waits for 2. Leaving it pending would let the next iteration take it for its
        // own press. The result is ignored, so a missing action costs the five-second bound but
        // does not fail the run.
        bench::pumpUntil(io, [&] { return actions.size() > before + 1; });
    }
    reportSpread(state, latencies);
}
BENCHMARK(BM_KeyPressToGestureAction)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// Adds up block sizes until enough samples have come, then stamps the time. Blocks need not divide
// the target: with blocks of 1024, 1600 samples are reached at the second, at 2048. If the stream
// ends early, the time stays empty, which the caller reports as a failure.
Awaitable<void> readUntil(AsyncStream<std::vector<std::int16_t>> stream, std::size_t samples,
                          std::optional<Clock::time_point>* reached) {
    std::size_t seen = 0;
    while (seen < samples) {
        std::optional<std::vector<std::int16_t>> block = co_await stream.next();
        if (!block) {
            co_return;
        }
        seen += block->size();
    }
    *reached = Clock::now();
}

void BM_CaptureStartToFirstFrame(benchmark::State& state) {
    if (!bench::inDesktopSession()) {
        state.SkipWithError("needs the private test desktop (scripts/desktop-session.sh)");
        return;
    }
    PulseMicrophone microphone([](const std::string&) {});
    double startSeconds = 0;
    std::vector<double> latencies;
    for (auto _ : state) {
        // A context that has run out of work stays stopped until restarted; a new one per
        // iteration avoids that and carries no handlers over from the last capture.
        asio::io_context io;
        std::optional<Clock::time_point> reached;
        const auto begun = Clock::now();
        auto stream = microphone.frames();
        // The time frames() itself takes is summed apart, for the average reported at the end; the
        // latency below includes it too, as both count from the same start.
        startSeconds += std::chrono::duration<double>(Clock::now() - begun).count();
        Task::spawn(io.get_executor(), readUntil(std::move(stream), 1600, &reached));
        // Returns as soon as the context has no work left; five seconds is just the upper bound.
        io.run_for(std::chrono::seconds(5));
        if (!reached) {
            state.SkipWithError("the capture gave no frame");
            break;
        }
        latencies.push_back(std::chrono::duration<double>(*reached - begun).count());
        state.SetIterationTime(latencies.back());
    }
    reportSpread(state, latencies);
    state.counters["frames_returned_ms"] =
        benchmark::Counter(startSeconds * 1000.0 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CaptureStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
}  // namespace veska
