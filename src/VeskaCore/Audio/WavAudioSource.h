#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "VeskaCore/Platform/VeskaAudioSource.h"
#include "VeskaCore/Support/Result.h"
#include "VeskaCore/Transport/VeskaClock.h"

namespace veska {

// The microphone's stand-in for scripted runs: the samples of a WAV file played at the pace of real time, 1,600
// samples (100 ms) every 100 ms, then the end of the stream, as a key release would end a take.
//
// Only the first data chunk is read, as 16 kHz mono signed 16-bit little-endian PCM; the format chunk is not
// consulted, so the file must already hold that format. Each frames() call starts a new playback, a task on the
// given executor sleeping on the given clock; ending the stream from the reader's side stops it before the next
// block. The source is an immutable value and may be copied and used from any thread; the clock must outlive
// every playback (it is shared for that reason).
class WavAudioSource final : public VeskaAudioSource {
public:
    static constexpr std::size_t blockSamples = 1600;
    static constexpr std::uint64_t blockIntervalNanoseconds = 100'000'000;

    WavAudioSource(std::vector<std::int16_t> samples, asio::any_io_executor executor,
                   std::shared_ptr<VeskaClock> clock);

    // The samples of the file's first data chunk. Errors: the file cannot be read (the system's reason), or
    // "no WAV data chunk".
    static Result<std::vector<std::int16_t>, std::string> readSamples(const std::string& path);
    // The samples of the first data chunk among the chunks after the 12-byte RIFF header. A chunk declared
    // longer than the bytes is cut at their end; an odd last byte is dropped. Error: "no WAV data chunk".
    static Result<std::vector<std::int16_t>, std::string> dataChunkSamples(std::span<const std::uint8_t> bytes);

    const std::vector<std::int16_t>& samples() const { return *samples_; }

    AsyncStream<std::vector<std::int16_t>> frames() override;

private:
    std::shared_ptr<const std::vector<std::int16_t>> samples_;
    asio::any_io_executor executor_;
    std::shared_ptr<VeskaClock> clock_;
};

}  // namespace veska
