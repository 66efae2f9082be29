#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "VeskaCore/Model/CodecError.h"
#include "VeskaCore/Support/Result.h"
#include "VeskaCore/Support/SharedBytes.h"

namespace veska {

// One binary stream message: a 16-byte header (seq, nSamples, tCliSendNs, each least significant byte first)
// and signed 16-bit PCM samples at 16 kHz mono in wire order. The payload is kept as wire bytes so that
// encoding is one sized allocation and one copy, and shared by copies of the frame: a frame that is both kept
// for a replay and handed on to be sent holds its samples once.
struct AudioFrame {
    static constexpr std::size_t headerBytes = 16;
    // The stream's audio: 16 kHz mono, 100 ms (1600 samples) per frame.
    static constexpr std::uint32_t sampleRate = 16000;
    static constexpr std::size_t samplesPerFrame = 1600;

    std::uint32_t seq = 0;
    std::uint32_t nSamples = 0;
    std::uint64_t tCliSendNs = 0;
    SharedBytes samples;

    // nSamples is the list's length. Throws std::length_error for more than 4,294,967,295 samples, which no
    // caller can reach with the framer's 1600-sample chunks.
    AudioFrame(std::uint32_t seq, std::uint64_t tCliSendNs, std::span<const std::int16_t> samples);
    // Stores the values as given: the caller vouches that rawBytes holds 2 × nSamples bytes.
    AudioFrame(std::uint32_t seq, std::uint32_t nSamples, std::uint64_t tCliSendNs, SharedBytes rawBytes);

    // The binary message, writing the stored nSamples whatever the payload holds.
    std::vector<std::uint8_t> encode() const;
    // The same message sent again under another sequence number and send time (on a later connection, say).
    std::vector<std::uint8_t> encodeAs(std::uint32_t seq, std::uint64_t tCliSendNs) const;

    // Refuses a message shorter than the header, or one whose length is not 16 + 2 × nSamples.
    static Result<AudioFrame, CodecError> decode(std::span<const std::uint8_t> message);

    // The first nSamples samples; never reads past the payload, so a short raw payload gives fewer.
    std::vector<std::int16_t> toInt16Samples() const;

    friend bool operator==(const AudioFrame&, const AudioFrame&) = default;
};

}  // namespace veska
