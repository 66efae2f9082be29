// Costs of the export archive at the size the application allows: fifty dictations, each with a ten-minute
// recording kept (16 kHz, 19.2 MB of WAV data each, 960 MB in all), built the way the shell builds it (the
// named files, then the stored ZIP), and its two per-byte passes on their own: the CRC-32 and the WAV encoding.
// Throughput counts the bytes of audio data. The whole export holds about three copies of the audio in memory
// (samples, WAV files, archive) while it runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "VeskaCore/Model/AudioFrame.h"
#include "VeskaCore/Support/Uuid.h"
#include "VeskaUiModel/Storage/StoredZip.h"
#include "VeskaUiModel/Storage/VeskaExport.h"

namespace {

using namespace veska;

constexpr std::size_t kTenMinutes = AudioFrame::sampleRate * 600;
constexpr int kEntries = 50;

std::vector<std::int16_t> tenMinutesOfAudio(unsigned seed) {
    std::vector<std::int16_t> samples(kTenMinutes);
    std::uint32_t state = seed * 2654435761U + 1;
    for (std::int16_t& sample : samples) {
        state = state * 1664525U + 1013904223U;
        sample = static_cast<std::int16_t>(state >> 16);
    }
    return samples;
}

struct FiftyTakes {
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    std::vector<DictationEntry> entries;
    std::vector<VeskaExport::Recording> recordings;

    FiftyTakes() {
        for (int i = 0; i < kEntries; ++i) {
            const auto at = now - std::chrono::minutes(kEntries - i);
            entries.emplace_back(Uuid::makeRandom(), "Entry number " + std::to_string(i) + " of the benchmark.", at,
                                 "Editor", 900, 1, UncertainRangeList{{0, 5}});
            recordings.push_back({Uuid::makeRandom().text(), at, tenMinutesOfAudio(static_cast<unsigned>(i))});
        }
    }
};

void setAudioBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kEntries * kTenMinutes * 2);
}

// The whole export as the shell runs it: the named files, then the stored ZIP.
void BM_ExportFiftyTenMinuteRecordings(benchmark::State& state) {
    const FiftyTakes takes;
    std::size_t archiveBytes = 0;
    for (auto _ : state) {
        auto files = VeskaExport::files(takes.entries, takes.recordings, StorageOption::keepTextAndAudio);
        auto archive = StoredZip::make(*files, takes.now);
        if (!archive) {
            state.SkipWithError(archive.error().message.c_str());
            return;
        }
        archiveBytes = archive->size();
        benchmark::DoNotOptimize(archive->data());
    }
    setAudioBytes(state);
    state.counters["archive_MB"] = static_cast<double>(archiveBytes) / 1e6;
}
BENCHMARK(BM_ExportFiftyTenMinuteRecordings)->Unit(benchmark::kMillisecond)->Iterations(3);

// Its two halves alone: encoding the WAV files, and the ZIP of files already made (CRC and one copy).
void BM_ExportFilesOnly(benchmark::State& state) {
    const FiftyTakes takes;
    for (auto _ : state) {
        auto files = VeskaExport::files(takes.entries, takes.recordings, StorageOption::keepTextAndAudio);
        benchmark::DoNotOptimize(files->data());
    }
    setAudioBytes(state);
}
BENCHMARK(BM_ExportFilesOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StoredZipOfFiftyWavs(benchmark::State& state) {
    const FiftyTakes takes;
    const auto files = VeskaExport::files(takes.entries, takes.recordings, StorageOption::keepTextAndAudio);
    for (auto _ : state) {
        auto archive = StoredZip::make(*files, takes.now);
        benchmark::DoNotOptimize(archive->data());
    }
    setAudioBytes(state);
}
BENCHMARK(BM_StoredZipOfFiftyWavs)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Crc32(benchmark::State& state) {
    const auto samples = tenMinutesOfAudio(7);
    const std::string data(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(StoredZip::crc32(data));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Crc32)->Unit(benchmark::kMillisecond);

// The checksum as its definition states it, bit by bit: what the library's table-driven CRC replaces.
std::uint32_t bitwiseCrc32(const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : data) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
        }
    }
    return ~crc;
}

void BM_Crc32Bitwise(benchmark::State& state) {
    const auto samples = tenMinutesOfAudio(7);
    const std::string data(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bitwiseCrc32(data));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Crc32Bitwise)->Unit(benchmark::kMillisecond);

void BM_WavOfTenMinutes(benchmark::State& state) {
    const auto samples = tenMinutesOfAudio(9);
    for (auto _ : state) {
        auto wav = VeskaExport::wav(samples, AudioFrame::sampleRate);
        benchmark::DoNotOptimize(wav->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * samples.size() * 2));
}
BENCHMARK(BM_WavOfTenMinutes)->Unit(benchmark::kMillisecond);

// A copy of the same bytes, for comparison: what "memory speed" is on this machine.
void BM_MemoryCopy(benchmark::State& state) {
    const auto samples = tenMinutesOfAudio(11);
    const std::string data(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    for (auto _ : state) {
        std::string copy = data;
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_MemoryCopy)->Unit(benchmark::kMillisecond);

}  // namespace
