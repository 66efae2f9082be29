/*
 * Turns 16-bit samples into bytes, low byte first, and back: one block copy where memory already
 * has that order, byte by byte elsewhere, so both give the same image.
 */
#include "VeskaCore/Retention/SamplesImage.h"

#include <bit>
#include <cstring>

namespace veska {

std::string SamplesImage::encode(std::span<const std::int16_t> samples) {
    std::string bytes(samples.size() * 2, '\0');
    if constexpr (std::endian::native == std::endian::little) {
        if (!samples.empty()) {
            std::memcpy(bytes.data(), samples.data(), bytes.size());
        }
    } else {
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // Unsigned, so the shift brings in no sign bits: -2 becomes 0xFFFE, stored as FE then
            // FF.
            auto value = static_cast<std::uint16_t>(samples[i]);
            bytes[2 * i] = static_cast<char>(value & 0xFF);
            bytes[2 * i + 1] = static_cast<char>(value >> 8);
        }
    }
    return bytes;
}

std::vector<std::int16_t> SamplesImage::decode(std::string_view bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    if constexpr (std::endian::native == std::endian::little) {
        // An empty vector's data() may be null, which memcpy must not get even for zero bytes.
        if (!samples.empty()) {
            std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        }
    } else {
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // Where char is signed, FE would otherwise widen to -2 and its sign bits would swamp
            // the high byte.
            auto low = static_cast<std::uint8_t>(bytes[2 * i]);
            auto high = static_cast<std::uint8_t>(bytes[2 * i + 1]);
            samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
        }
    }
    return samples;
}

}  // namespace veska
