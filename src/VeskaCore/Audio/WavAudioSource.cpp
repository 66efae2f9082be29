/*
 * Turns WAV bytes into samples and plays them as a stream of timed blocks. readSamples loads the
 * whole file and leaves the parsing to dataChunkSamples, while frames() spawns one play()
 * coroutine per stream on the samples given to the constructor. Playbacks share one immutable
 * vector and each keeps its own position, so they do not disturb each other.
 */
#include "VeskaCore/Audio/WavAudioSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include <asio/awaitable.hpp>

#include "VeskaCore/Runtime/CancelledError.h"
#include "VeskaCore/Runtime/Task.h"

namespace veska {

namespace wav_audio_source_detail {

// Does no bounds check: the caller guarantees four bytes from `at`. Each byte is widened before
// its shift, since a top byte of 0x80 or more would not fit a signed int.
std::uint32_t readLe32(std::span<const std::uint8_t> bytes, std::uint64_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Plays one stream. A sleep cut short by cancellation counts as a wake-up; the check after it ends playback.
Awaitable<void> play(std::shared_ptr<const std::vector<std::int16_t>> samples,
                     AsyncStream<std::vector<std::int16_t>>::Continuation out, std::shared_ptr<VeskaClock> clock) {
    std::size_t at = 0;
    for (;;) {
        const bool cancelled = co_await Task::isCurrentCancelled();
        if (cancelled || at >= samples->size()) {
            break;
        }
        // The last block may be short: 4,000 samples go out as 1,600, 1,600 and 800.
        const std::size_t count = std::min(WavAudioSource::blockSamples, samples->size() - at);
        const auto first = samples->begin() + static_cast<std::ptrdiff_t>(at);
        if (!out.yield(std::vector<std::int16_t>(first, first + static_cast<std::ptrdiff_t>(count)))) {
            break;
        }
        at += count;
        try {
            // The last block is followed by a sleep too, so the stream ends one interval after it.
            co_await clock->sleep(WavAudioSource::blockIntervalNanoseconds);
        } catch (const CancelledError&) {
        }
    }
    out.finish();
}

}  // namespace wav_audio_source_detail

WavAudioSource::WavAudioSource(std::vector<std::int16_t> samples, asio::any_io_executor executor,
                               std::shared_ptr<VeskaClock> clock)
    : samples_(std::make_shared<const std::vector<std::int16_t>>(std::move(samples))),
      executor_(std::move(executor)),
      clock_(std::move(clock)) {}

Result<std::vector<std::int16_t>, std::string> WavAudioSource::readSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return fail(path + ": " + std::strerror(errno));
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return fail(path + ": " + std::strerror(errno));
    }
    return dataChunkSamples(bytes);
}

Result<std::vector<std::int16_t>, std::string> WavAudioSource::dataChunkSamples(std::span<const std::uint8_t> bytes) {
    using wav_audio_source_detail::readLe32;
    // Positions are 64-bit and every bound is checked as "what remains", so no size in the file can wrap them.
    const std::uint64_t total = bytes.size();
    // Input shorter than 12 bytes fails the loop's first test, before the subtraction could wrap.
    std::uint64_t at = 12;
    while (at <= total && total - at >= 8) {
        const std::uint64_t size = readLe32(bytes, at + 4);
        const std::uint64_t body = at + 8;
        if (std::string_view(reinterpret_cast<const char*>(bytes.data() + at), 4) == "data") {
            // With 7 bytes left of a declared 10, this gives 7 and so 3 samples.
            const std::uint64_t available = std::min(size, total - body);
            std::vector<std::int16_t> samples(static_cast<std::size_t>(available / 2));
            for (std::size_t i = 0; i < samples.size(); ++i) {
                samples[i] = static_cast<std::int16_t>(bytes[body + 2 * i] | bytes[body + 2 * i + 1] << 8);
            }
            return samples;
        }
        // Chunks are padded to even length: a body at 20 with size 5 puts the next header at 26.
        at = body + size + (size & 1);
    }
    return fail(std::string("no WAV data chunk"));
}

AsyncStream<std::vector<std::int16_t>> WavAudioSource::frames() {
    auto [stream, continuation] = AsyncStream<std::vector<std::int16_t>>::makeStream();
    Task task = Task::spawn(executor_, wav_audio_source_detail::play(samples_, continuation, clock_));
    // The handler keeps its own copy of the task handle, so the playback can still be cancelled
    // after frames() has returned.
    continuation.setOnTermination([task](StreamTermination) { task.cancel(); });
    return std::move(stream);
}

}  // namespace veska
