#include "VeskaCore/Audio/SpeechMeter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace veska {

namespace speech_meter_detail {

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

}  // namespace speech_meter_detail

// The squares summed as integers: exact, and several times cheaper than a chain of dependent floating additions
// (this runs on every frame). Every reading derived from the sum is the one a floating sum of the same squares
// gives, since each square and every partial sum stays an integer below 2^53.
std::uint64_t SpeechMeter::squares(std::span<const std::int16_t> samples) {
    std::uint64_t sum = 0;
    for (const std::int16_t sample : samples) {
        const std::int32_t value = sample;
        sum += static_cast<std::uint32_t>(value * value);
    }
    return sum;
}

float SpeechMeter::levelDbOfSquares(std::uint64_t squares, std::size_t count) {
    const double rms = std::sqrt(static_cast<double>(squares) / static_cast<double>(count));
    if (!(rms > 0.0)) {
        return minimumDb;
    }
    const float level = static_cast<float>(20.0 * std::log10(rms / 32768.0));
    return std::max(level, minimumDb);
}

float SpeechMeter::levelDb(std::span<const std::int16_t> window) {
    return levelDbOfSquares(squares(window), window.size());
}

double SpeechMeter::level(std::span<const std::int16_t> samples) {
    if (samples.empty()) {
        return 0;
    }
    const double sum = static_cast<double>(squares(samples)) / (32768.0 * 32768.0);
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

void SpeechMeter::add(std::span<const std::int16_t> frame) {
    constexpr auto window = static_cast<std::size_t>(windowSamples);
    std::uint64_t frameSquares = 0;
    std::span<const std::int16_t> rest = frame;
    // Top up the open window first, then measure whole windows straight from the frame.
    if (pendingSamples_ > 0) {
        const std::size_t taken = std::min(window - pendingSamples_, rest.size());
        const std::uint64_t sum = squares(rest.first(taken));
        frameSquares += sum;
        pendingSquares_ += sum;
        pendingSamples_ += taken;
        rest = rest.subspan(taken);
        if (pendingSamples_ == window) {
            levels_.push_back(levelDbOfSquares(pendingSquares_, window));
            pendingSquares_ = 0;
            pendingSamples_ = 0;
        }
    }
    while (rest.size() >= window) {
        const std::uint64_t sum = squares(rest.first(window));
        frameSquares += sum;
        levels_.push_back(levelDbOfSquares(sum, window));
        rest = rest.subspan(window);
    }
    if (!rest.empty()) {
        const std::uint64_t sum = squares(rest);
        frameSquares += sum;
        pendingSquares_ += sum;
        pendingSamples_ += rest.size();
    }

    if (frame.empty()) {
        return;
    }
    const double frameLevel =
        std::sqrt(static_cast<double>(frameSquares) / (32768.0 * 32768.0) / static_cast<double>(frame.size()));
    if (frameLevel <= speechLevel) {
        return;
    }
    speechSeconds_ += static_cast<double>(frame.size()) / AudioFrame::sampleRate;
    speechFrames_ += 1;
}

std::optional<float> SpeechMeter::noiseFloorDb() const {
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

std::optional<float> SpeechMeter::peakDb() const {
    if (levels_.empty()) {
        return std::nullopt;
    }
    return *std::max_element(levels_.begin(), levels_.end());
}

int SpeechMeter::voicedWindows() const {
    const std::optional<float> floor = noiseFloorDb();
    if (!floor) {
        return 0;
    }
    const float threshold = std::max(*floor + aboveFloorDb, absoluteFloorDb);
    return static_cast<int>(std::count_if(levels_.begin(), levels_.end(),
                                          [threshold](float level) { return level >= loudDb || level >= threshold; }));
}

bool SpeechMeter::heardSpeech() const { return levels_.empty() || voicedWindows() >= minVoicedWindows; }

std::string SpeechMeter::summary() const {
    return "voiced=" + std::to_string(voicedWindows()) + "/" + std::to_string(levels_.size()) +
           " floor=" + speech_meter_detail::wholeDecibels(noiseFloorDb()) +
           "dB peak=" + speech_meter_detail::wholeDecibels(peakDb()) + "dB";
}

}  // namespace veska
