#include "VeskaCore/Controller/SpeechDetection.h"

#include <cmath>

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
    double sum = 0;
    for (const std::int16_t sample : samples) {
        const double scaled = static_cast<double>(sample) / 32768.0;
        sum += scaled * scaled;
    }
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

}  // namespace veska
