// Costs of the take machine on a ten-minute take: one live audio frame (buffered and asked to be sent), and
// the reconnect that asks for a replay of the whole take (6000 frames of 1600 samples).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "VeskaCore/Model/VeskaVersion.h"
#include "VeskaCore/StateMachine/TakeMachine.h"
#include "VeskaCore/Transport/DeterministicVeskaClock.h"
#include "VeskaCore/Transport/SystemVeskaRNG.h"

namespace {

using namespace veska;

AudioFrame fullFrame(std::uint32_t seq) {
    const std::vector<std::int16_t> samples(1600, static_cast<std::int16_t>(seq));
    return AudioFrame(seq, 0, samples);
}

TakeMachineContext freshContext() {
    return TakeMachineContext::initial(std::string(VeskaVersion::clientIdentifier),
                                       std::make_shared<DeterministicVeskaClock>(1),
                                       std::make_shared<SystemVeskaRNG>());
}

// A whole take of live frames on a recording connection; reported per frame.
void BM_LiveFramesOfATenMinuteTake(benchmark::State& state) {
    std::vector<TakeInput> inputs;
    for (std::uint32_t seq = 0; seq < TakeMachine::maxBufferedFrames; ++seq) {
        inputs.push_back(TakeInput::audioFrame(fullFrame(seq)));
    }
    for (auto _ : state) {
        state.PauseTiming();
        TakeMachineContext context = freshContext();
        context.isTransportConnected = true;
        state.ResumeTiming();
        for (const TakeInput& input : inputs) {
            benchmark::DoNotOptimize(TakeMachine::transition(TakeState::recording(), input, context));
        }
        state.PauseTiming();
        context = TakeMachineContext();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * TakeMachine::maxBufferedFrames);
}
BENCHMARK(BM_LiveFramesOfATenMinuteTake)->Unit(benchmark::kMillisecond);

// The connection comes up again with a full buffer: start message, clearing and the replay of every frame.
void BM_ReconnectWithAFullTake(benchmark::State& state) {
    TakeMachineContext context = freshContext();
    for (std::uint32_t seq = 0; seq < TakeMachine::maxBufferedFrames; ++seq) {
        context.bufferedFrames.push_back(fullFrame(seq));
    }
    const TakeInput connected = TakeInput::transportConnected();
    for (auto _ : state) {
        benchmark::DoNotOptimize(TakeMachine::transition(TakeState::connecting(), connected, context));
    }
}
BENCHMARK(BM_ReconnectWithAFullTake)->Unit(benchmark::kMillisecond);

}  // namespace
