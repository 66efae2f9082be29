#include "VeskaUiModel/SpeechPresence/SpeechPresence.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace veska {

namespace speech_presence_detail {

// Whole decibels as "%.0f" would write them, without the process locale that printf consults.
std::string wholeDecibels(std::optional<float> level) {
    if (!level) {
        return "?";
    }
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, *level, std::chars_format::fixed, 0);
    if (error != std::errc()) {
        return "?";
    }
    return std::string(buffer, end);
}

}  // namespace speech_presence_detail

float SpeechPresence::levelDb(std::span<const std::int16_t> window) {
    double sumOfSquares = 0.0;
    for (const std::int16_t sample : window) {
        const double value = sample;
        sumOfSquares += value * value;
    }
    const double rms = std::sqrt(sumOfSquares / static_cast<double>(window.size()));
    if (!(rms > 0.0)) {
        return minimumDb;
    }
    const float level = static_cast<float>(20.0 * std::log10(rms / 32768.0));
    return std::max(level, minimumDb);
}

void SpeechPresence::add(std::span<const std::int16_t> samples) {
    // Top up a partial window first, then measure whole windows straight from the input, so a large block is
    // never copied into the pending buffer.
    if (!pending_.empty()) {
        const std::size_t needed = windowSamples - pending_.size();
        const std::size_t taken = std::min(needed, samples.size());
        pending_.insert(pending_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(taken));
        samples = samples.subspan(taken);
        if (pending_.size() < windowSamples) {
            return;
        }
        levels_.push_back(levelDb(pending_));
        pending_.clear();
    }
    while (samples.size() >= windowSamples) {
        levels_.push_back(levelDb(samples.first(windowSamples)));
        samples = samples.subspan(windowSamples);
    }
    pending_.assign(samples.begin(), samples.end());
}

std::optional<float> SpeechPresence::noiseFloorDb() const {
    if (levels_.empty()) {
        return std::nullopt;
    }
    std::vector<float> sorted = levels_;
    // The product is taken in single precision on purpose: that decides which window is the floor at the
    // boundaries (ten windows give index 1).
    const float scaled = static_cast<float>(sorted.size()) * floorPercentile;
    const std::size_t index = std::min(sorted.size() - 1, static_cast<std::size_t>(scaled));
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(index), sorted.end());
    return sorted[index];
}

std::optional<float> SpeechPresence::peakDb() const {
    if (levels_.empty()) {
        return std::nullopt;
    }
    return *std::max_element(levels_.begin(), levels_.end());
}

int SpeechPresence::voicedWindows() const {
    const std::optional<float> floor = noiseFloorDb();
    if (!floor) {
        return 0;
    }
    const float threshold = std::max(*floor + aboveFloorDb, absoluteFloorDb);
    return static_cast<int>(std::count_if(levels_.begin(), levels_.end(),
                                          [threshold](float level) { return level >= loudDb || level >= threshold; }));
}

bool SpeechPresence::heardSpeech() const { return levels_.empty() || voicedWindows() >= minVoicedWindows; }

std::string SpeechPresence::summary() const {
    return "voiced=" + std::to_string(voicedWindows()) + "/" + std::to_string(levels_.size()) +
           " floor=" + speech_presence_detail::wholeDecibels(noiseFloorDb()) +
           "dB peak=" + speech_presence_detail::wholeDecibels(peakDb()) + "dB";
}

}  // namespace veska
