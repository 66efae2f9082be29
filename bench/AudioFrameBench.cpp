// The audio path per 100 ms of speech: cutting captured samples into 1600-sample chunks, making a frame
// from a chunk and encoding it for the wire (and, for the test services, decoding it back).
#include <benchmark/benchmark.h>

#include <vector>

#include "VeskaCore/Model/AudioFrame.h"
#include "VeskaCore/Model/AudioFramer.h"

namespace {

using namespace veska;

std::vector<std::int16_t> speechLike(std::size_t count) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<std::int16_t>(((i * 7919) % 20000) - 10000);
    }
    return samples;
}

// What the take controller does for every frame: construct from samples, then encode.
void BM_FrameFromSamplesAndEncode(benchmark::State& state) {
    const auto samples = speechLike(AudioFramer::frameSamples);
    std::uint32_t seq = 0;
    for (auto _ : state) {
        const AudioFrame frame(seq++, 123456789, samples);
        benchmark::DoNotOptimize(frame.encode());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (16 + 2 * samples.size())));
}
BENCHMARK(BM_FrameFromSamplesAndEncode);

// Replays after a reconnect encode frames that are already built.
void BM_EncodeBuiltFrame(benchmark::State& state) {
    const AudioFrame frame(1, 123456789, speechLike(AudioFramer::frameSamples));
    for (auto _ : state) {
        benchmark::DoNotOptimize(frame.encode());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (16 + frame.samples.size())));
}
BENCHMARK(BM_EncodeBuiltFrame);

void BM_DecodeFrame(benchmark::State& state) {
    const auto message = AudioFrame(1, 123456789, speechLike(AudioFramer::frameSamples)).encode();
    for (auto _ : state) {
        benchmark::DoNotOptimize(AudioFrame::decode(message));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}
BENCHMARK(BM_DecodeFrame);

// Capture delivers 10 ms buffers (160 samples); one second of audio per iteration.
void BM_FramerOneSecondIn10msBuffers(benchmark::State& state) {
    const auto buffer = speechLike(160);
    AudioFramer framer;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            benchmark::DoNotOptimize(framer.append(buffer));
        }
    }
    state.SetItemsProcessed(state.iterations() * AudioFrame::sampleRate);
}
BENCHMARK(BM_FramerOneSecondIn10msBuffers);

}  // namespace
