#include "VeskaCore/Controller/SpeechDetection.h"

#include <cmath>
#include <cstdint>

#include "VeskaCore/Model/AudioFrame.h"
#include "VeskaCore/StateMachine/TakeMachineContext.h"

namespace veska {

namespace {

constexpr double kSpeechLevel = 0.005;
constexpr std::int64_t kSpeechFramesNeeded = 30;

}  // namespace

void SpeechDetection::observe(std::span<const std::int16_t> chunk, TakeMachineContext& context) {
    if (level(chunk) <= kSpeechLevel) {
        return;
    }
    context.nonSilentSpeechSeconds += static_cast<double>(chunk.size()) / AudioFrame::sampleRate;
    context.speechFrameCount += 1;
    if (context.speechFrameCount >= kSpeechFramesNeeded) {
        context.hasSpeech = true;
    }
}

double SpeechDetection::level(std::span<const std::int16_t> samples) {
    if (samples.empty()) {
        return 0;
    }
    // The squares summed as integers: exact, and several times cheaper than a chain of dependent floating
    // additions (this runs on every frame). Scaling afterwards gives the same value as summing the scaled
    // squares, which are exact in a double too (multiples of 2^-30 whose sum stays below 2^53 of them).
    std::uint64_t squares = 0;
    for (const std::int16_t sample : samples) {
        const std::int32_t value = sample;
        squares += static_cast<std::uint32_t>(value * value);
    }
    const double sum = static_cast<double>(squares) / (32768.0 * 32768.0);
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

}  // namespace veska
