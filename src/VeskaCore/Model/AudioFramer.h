#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "VeskaCore/Model/AudioFrame.h"

namespace veska {

// Cuts captured audio into whole 100 ms chunks (1600 samples at 16 kHz), keeping the remainder for the next
// append. Owned and mutated by one owner only.
class AudioFramer {
public:
    static constexpr std::size_t frameSamples = AudioFrame::samplesPerFrame;

    void reset() { pending_.clear(); }

    // Every whole chunk now available, in time order; often none.
    std::vector<std::vector<std::int16_t>> append(std::span<const std::int16_t> samples);
    // The same; a capture that delivers exactly one chunk with nothing pending hands it on without a copy.
    std::vector<std::vector<std::int16_t>> append(std::vector<std::int16_t>&& samples);

    // Hands out the remainder (fewer than frameSamples samples), or nothing when none is pending.
    std::optional<std::vector<std::int16_t>> flush();

private:
    std::vector<std::int16_t> pending_;
};

}  // namespace veska
