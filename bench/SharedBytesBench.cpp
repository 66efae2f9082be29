// A take's frames as the take keeps them: each new frame is made from captured samples, kept in the replay
// buffer, handed on as a copy to be encoded and sent, and the whole buffer is dropped when the take ends. The
// figure per frame includes the heap's cost of new pages as the buffer grows and of giving them back at the
// end, which is what pooling the frames' memory would try to save.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "VeskaCore/Model/AudioFrame.h"

namespace {

using namespace veska;

std::vector<std::int16_t> sharedBytesBenchSamples() {
    std::vector<std::int16_t> samples(AudioFrame::samplesPerFrame);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(((i * 7919) % 20000) - 10000);
    }
    return samples;
}

// One take of `range(0)` frames per iteration (600 is a minute of speech, 6000 ten minutes).
void BM_TakeKeepsAndSendsFrames(benchmark::State& state) {
    const auto samples = sharedBytesBenchSamples();
    const auto frameCount = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        std::vector<AudioFrame> buffered;
        for (std::uint32_t seq = 0; seq < frameCount; ++seq) {
            AudioFrame frame(seq, 123456789, samples);
            buffered.push_back(frame);
            const AudioFrame sent = std::move(frame);
            benchmark::DoNotOptimize(sent.encode());
        }
        benchmark::DoNotOptimize(buffered.data());
    }
    state.SetItemsProcessed(state.iterations() * frameCount);
}
BENCHMARK(BM_TakeKeepsAndSendsFrames)->Arg(600)->Arg(6000);

// The same take with the frames made on one thread (the capture side) and the buffer dropped on another, as a
// take ends on the loop that ran it. Starting the dropping thread is part of the figure (tens of microseconds
// a take, well under a microsecond a frame).
void BM_TakeFramesDroppedOnAnotherThread(benchmark::State& state) {
    const auto samples = sharedBytesBenchSamples();
    const auto frameCount = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        std::vector<AudioFrame> buffered;
        for (std::uint32_t seq = 0; seq < frameCount; ++seq) {
            buffered.emplace_back(seq, 123456789, samples);
        }
        std::thread dropper([kept = std::move(buffered)]() mutable { kept.clear(); });
        dropper.join();
    }
    state.SetItemsProcessed(state.iterations() * frameCount);
}
BENCHMARK(BM_TakeFramesDroppedOnAnotherThread)->Arg(600);

// Handing a kept frame on: a copy and a drop, no bytes copied.
void BM_CopyKeptFrame(benchmark::State& state) {
    const AudioFrame kept(1, 123456789, sharedBytesBenchSamples());
    for (auto _ : state) {
        AudioFrame copy = kept;
        benchmark::DoNotOptimize(copy.samples.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CopyKeptFrame);

}  // namespace
