#pragma once

#include <cstdint>
#include <span>

namespace veska {

struct TakeMachineContext;

// Whether the take has heard speech, judged chunk by chunk from the audio level. The machine reads the
// result to tell an empty final text after silence (no failure) from one after speech ("No text came back").
struct SpeechDetection {
    // Raises the context's speech fields for one chunk of 16 kHz samples: its duration counts as speech when
    // its level (root mean square) is above the speech level, and enough such chunks make the take speech.
    static void observe(std::span<const std::int16_t> chunk, TakeMachineContext& context);

    // Root mean square of the samples scaled to [-1, 1]; 0 for no samples.
    static double level(std::span<const std::int16_t> samples);
};

}  // namespace veska
