#pragma once

#include <cstdint>
#include <vector>

#include "VeskaCore/Runtime/AsyncStream.h"

namespace veska {

// A source of captured audio: chunks of signed 16-bit samples, 16 kHz, mono, in capture order. The stream's end
// means the source stopped. Implemented by the microphone capture and the WAV test source.
class VeskaAudioSource {
public:
    virtual ~VeskaAudioSource() = default;

    // A new stream on every call; cannot fail.
    virtual AsyncStream<std::vector<std::int16_t>> frames() = 0;
};

}  // namespace veska
