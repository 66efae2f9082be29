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

    // A new stream on every call; cannot fail, and returns without waiting for the device: the capture's start
    // shows as its first chunk, a capture that cannot start as the stream's end with no chunk.
    virtual AsyncStream<std::vector<std::int16_t>> frames() = 0;

    // Asks every stream this source feeds to hand on all it captured up to this call, also what it still holds
    // back (samples short of a block, audio on its way from the device), and then to finish. Returns at once,
    // true when the streams will finish by themselves soon (a source that cannot reach its device finishes
    // them when its own limit passes, under 150 ms), false when the source holds nothing back and nothing is
    // worth waiting for: the caller ends its stream as it would without asking. Same thread as frames(); cannot
    // fail.
    virtual bool drain() { return false; }
};

}  // namespace veska
