#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "VeskaCore/Support/Result.h"

namespace veska {

// A RIFF/WAVE file of 16-bit PCM, read whole. Only what a take needs is accepted: format 1 (or the
// extensible format carrying PCM), 16 bits, one channel, 16,000 Hz; anything else is refused with a message
// that names what was found, so a caller can convert the file first (sox in.wav -r 16000 -c 1 -b 16 out.wav).
struct WavFile {
    std::vector<std::int16_t> samples;

    static Result<WavFile, std::string> read(const std::string& path);
    static Result<WavFile, std::string> parse(std::span<const std::uint8_t> bytes);

private:
    // Where the samples are: the data chunk's body, cut to whole samples.
    struct DataChunk {
        std::size_t offset = 0;
        std::size_t size = 0;
    };
    static Result<DataChunk, std::string> findData(std::span<const std::uint8_t> bytes);
};

}  // namespace veska
