#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veska {

// The bytes of a samples file: signed 16-bit samples, least significant byte first, no header.
struct SamplesImage {
    // Twice as many bytes as samples, sized once.
    static std::string encode(std::span<const std::int16_t> samples);
    // One sample per two bytes; an odd last byte is dropped, so one byte or none gives no samples.
    static std::vector<std::int16_t> decode(std::string_view bytes);
};

}  // namespace veska
