/*
 * Converts audio frames between samples in memory and the binary stream message. One constructor
 * serialises samples into a shared payload; the other takes wire bytes as they are, which is how
 * decode builds its result. Encoding writes a fresh header and copies the payload unchanged, so
 * the byte order of samples matters only in the first constructor and in toInt16Samples.
 */
#include "VeskaCore/Model/AudioFrame.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace veska {
namespace {

template <class Int>
void appendLittleEndian(std::vector<std::uint8_t>& out, Int value) {
    // Shifting a 64-bit copy gives the same bytes on any machine: a 32-bit 1600 (0x640) goes out
    // as 40 06 00 00.
    for (std::size_t i = 0; i < sizeof(Int); ++i) {
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i)));
    }
}

// The caller must make sure that sizeof(Int) bytes are readable.
template <class Int>
Int readLittleEndian(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(Int); ++i) {
        // Widened before the shift, because a byte would promote only to int, too narrow for the
        // 56-bit shift of an 8-byte value.
        value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    }
    return static_cast<Int>(value);
}

}  // namespace

AudioFrame::AudioFrame(std::uint32_t seq, std::uint64_t tCliSendNs, std::span<const std::int16_t> samples)
    : seq(seq), tCliSendNs(tCliSendNs) {
    // The count has to fit the 32-bit header field; past that the cast below would wrap and the
    // header would disagree with the payload.
    if (samples.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("an audio frame holds at most 4294967295 samples");
    }
    nSamples = static_cast<std::uint32_t>(samples.size());
    // The parameter hides the member of the same name, hence this->; inside the lambda, samples is
    // still the parameter.
    this->samples = SharedBytes::make(2 * samples.size(), [&](std::span<std::uint8_t> out) {
        if constexpr (std::endian::native == std::endian::little) {
            // The wire's byte order is the machine's: one copy.
            std::memcpy(out.data(), samples.data(), out.size());
        } else {
            std::uint8_t* next = out.data();
            for (const std::int16_t sample : samples) {
                // As unsigned bits, -2 is 0xFFFE and is stored as FE FF.
                const auto bits = static_cast<std::uint16_t>(sample);
                *next++ = static_cast<std::uint8_t>(bits & 0xFF);
                *next++ = static_cast<std::uint8_t>(bits >> 8);
            }
        }
    });
}

AudioFrame::AudioFrame(std::uint32_t seq, std::uint32_t nSamples, std::uint64_t tCliSendNs, SharedBytes rawBytes)
    : seq(seq), nSamples(nSamples), tCliSendNs(tCliSendNs), samples(std::move(rawBytes)) {}

std::vector<std::uint8_t> AudioFrame::encode() const { return encodeAs(seq, tCliSendNs); }

std::vector<std::uint8_t> AudioFrame::encodeAs(std::uint32_t sentSeq, std::uint64_t sentNs) const {
    std::vector<std::uint8_t> message;
    message.reserve(headerBytes + samples.size());
    appendLittleEndian(message, sentSeq);
    appendLittleEndian(message, nSamples);
    appendLittleEndian(message, sentNs);
    message.insert(message.end(), samples.begin(), samples.end());
    return message;
}

Result<AudioFrame, CodecError> AudioFrame::decode(std::span<const std::uint8_t> message) {
    const auto length = static_cast<std::int64_t>(message.size());
    // Must come before the reads below, which use fixed offsets up to byte 16.
    if (message.size() < headerBytes) {
        return fail(CodecError::frameHeaderTooShort(length));
    }
    const auto seq = readLittleEndian<std::uint32_t>(message.data());
    const auto nSamples = readLittleEndian<std::uint32_t>(message.data() + 4);
    const auto tCliSendNs = readLittleEndian<std::uint64_t>(message.data() + 8);
    // Computed in 64 bits so that a huge announced count cannot wrap; 1600 samples give 16 + 3200
    // = 3216 bytes.
    const std::int64_t expected = static_cast<std::int64_t>(headerBytes) + 2 * static_cast<std::int64_t>(nSamples);
    if (length != expected) {
        return fail(CodecError::payloadLengthMismatch(expected, length));
    }
    return AudioFrame(seq, nSamples, tCliSendNs, SharedBytes(message.subspan(headerBytes)));
}

std::vector<std::int16_t> AudioFrame::toInt16Samples() const {
    // A frame built from raw bytes may announce more than it holds: 1600 announced over 101 bytes
    // gives 50 samples, and the odd last byte is ignored.
    const std::size_t count = std::min<std::size_t>(nSamples, samples.size() / 2);
    std::vector<std::int16_t> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto bits = static_cast<std::uint16_t>(samples[2 * i] | (samples[2 * i + 1] << 8));
        out[i] = static_cast<std::int16_t>(bits);
    }
    return out;
}

}  // namespace veska
