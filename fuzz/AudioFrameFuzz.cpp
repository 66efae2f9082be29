// Binary audio messages as a peer could send them. A decoded frame must encode back to the very bytes and
// rebuild from its own samples; a refusal must name the right case and lengths. The same bytes, read as
// samples and appended in pieces of varying size, must come out of the framer whole and in order.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "VeskaCore/Model/AudioFrame.h"
#include "VeskaCore/Model/AudioFramer.h"

namespace {

using namespace veska;

// The same bytes as samples, cut into appends of sizes taken from the data, must come back whole and in
// order.
const char* checkFramer(std::span<const std::uint8_t> data) {
    std::vector<std::int16_t> samples(data.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    AudioFramer framer;
    std::vector<std::int16_t> joined;
    std::size_t at = 0;
    while (at < samples.size()) {
        const std::size_t n = std::min(samples.size() - at, 1 + (static_cast<std::size_t>(samples[at]) & 0x7FF));
        for (const auto& chunk : framer.append(std::span(samples).subspan(at, n))) {
            if (chunk.size() != AudioFramer::frameSamples) {
                return "framer handed out a chunk that is not 1600 samples";
            }
            joined.insert(joined.end(), chunk.begin(), chunk.end());
        }
        at += n;
    }
    if (auto rest = framer.flush()) {
        if (rest->empty() || rest->size() >= AudioFramer::frameSamples) {
            return "framer remainder out of range";
        }
        joined.insert(joined.end(), rest->begin(), rest->end());
    }
    return joined == samples ? nullptr : "framer lost or reordered samples";
}

const char* audioFrame(std::span<const std::uint8_t> data) {
    auto decoded = AudioFrame::decode(data);
    const auto length = static_cast<std::int64_t>(data.size());
    if (decoded.ok()) {
        const AudioFrame& frame = *decoded;
        if (frame.encode() != std::vector<std::uint8_t>(data.begin(), data.end())) {
            return "a decoded frame does not encode back to its message";
        }
        const auto samples = frame.toInt16Samples();
        if (samples.size() != frame.nSamples || AudioFrame(frame.seq, frame.tCliSendNs, samples) != frame) {
            return "a decoded frame's samples do not rebuild it";
        }
    } else if (data.size() < AudioFrame::headerBytes) {
        if (decoded.error() != CodecError::frameHeaderTooShort(length)) {
            return "a short message gave the wrong error";
        }
    } else {
        const auto* mismatch = std::get_if<CodecError::PayloadLengthMismatch>(&decoded.error().value);
        if (mismatch == nullptr || mismatch->actual != length || mismatch->expected == length ||
            (mismatch->expected - 16) % 2 != 0) {
            return "a message of the wrong length gave the wrong error";
        }
    }
    return checkFramer(data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (const char* broken = audioFrame(std::span<const std::uint8_t>(data, size))) {
        std::fprintf(stderr, "%s\n", broken);
        std::abort();
    }
    return 0;
}
