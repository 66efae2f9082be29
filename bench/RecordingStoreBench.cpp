// Costs of the recording store on the sizes a take produces: a ten-minute take at 16 kHz (9.6 million
// samples, 19.2 MB on disk) saved and read back, and listing a folder of a few hundred recordings.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "VeskaCore/Model/AudioFrame.h"
#include "VeskaCore/Retention/RecordingFolder.h"
#include "VeskaCore/Retention/SamplesImage.h"

namespace {

using namespace veska;
namespace fs = std::filesystem;

constexpr std::size_t kTenMinutes = AudioFrame::sampleRate * 600;

std::vector<std::int16_t> takeSamples() {
    std::vector<std::int16_t> samples(kTenMinutes);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>((i * 7919) & 0xFFFF);
    }
    return samples;
}

// A fresh folder under the system's temporary folder, removed with the object.
struct ScratchFolder {
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "veska-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path = pattern;
    }
    ~ScratchFolder() { fs::remove_all(path); }
    fs::path path;
};

RecordingMeta metaFor(std::string id, int second) {
    return RecordingMeta{RecordingID(std::move(id)),
                         std::chrono::system_clock::time_point{} + std::chrono::seconds(1767323045 + second),
                         std::nullopt, true};
}

void BM_SamplesImageEncodeTenMinutes(benchmark::State& state) {
    const std::vector<std::int16_t> samples = takeSamples();
    for (auto _ : state) {
        benchmark::DoNotOptimize(SamplesImage::encode(samples));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * samples.size() * 2));
}
BENCHMARK(BM_SamplesImageEncodeTenMinutes)->Unit(benchmark::kMillisecond);

// Includes the fsync of the file and the folder that make the replacement durable.
void BM_SaveTenMinuteTake(benchmark::State& state) {
    ScratchFolder scratch;
    RecordingFolder folder(scratch.path);
    const std::vector<std::int16_t> samples = takeSamples();
    const RecordingMeta meta = metaFor("take", 0);
    for (auto _ : state) {
        folder.save(meta.id, samples, meta);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * samples.size() * 2));
}
BENCHMARK(BM_SaveTenMinuteTake)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadAudioTenMinuteTake(benchmark::State& state) {
    ScratchFolder scratch;
    RecordingFolder folder(scratch.path);
    const RecordingMeta meta = metaFor("take", 0);
    folder.save(meta.id, takeSamples(), meta);
    for (auto _ : state) {
        benchmark::DoNotOptimize(folder.loadAudio(meta.id));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTenMinutes * 2));
}
BENCHMARK(BM_LoadAudioTenMinuteTake)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every metadata file is read and decoded on each call; there is no index.
void BM_ListRecordings(benchmark::State& state) {
    ScratchFolder scratch;
    RecordingFolder folder(scratch.path);
    const auto count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i) {
        const RecordingMeta meta = metaFor("3F2504E0-4F89-41D3-9A0C-" + std::to_string(100000000000 + i), i % 7);
        folder.save(meta.id, std::vector<std::int16_t>{}, meta);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(folder.list());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ListRecordings)->Arg(20)->Arg(500)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
