/*
 * Converts between raw bytes and Base64 text, packing three bytes or four characters through one
 * 24-bit group. Encoding shifts each group out through the alphabet table and pads a short tail.
 * Decoding rebuilds the group from character values and gives up at the first character that has
 * none. Neither direction keeps state between calls.
 */
#include "VeskaHub/WebSocket/Base64.h"

#include <cstdint>

namespace veska {
namespace base64_detail {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of the alphabet table: 'A' is 0, 'a' 26, '0' 52. '=' has no value and gives -1,
// which is how decode refuses padding outside the tail.
int valueOf(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

}  // namespace base64_detail

std::string Base64::encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // The step through uint8_t stops bytes from 0x80 up from sign-extending over their neighbours
    // in the group where char is signed.
    auto at = [&](std::size_t index) { return std::uint32_t{static_cast<std::uint8_t>(bytes[index])}; };
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        for (int shift = 18; shift >= 0; shift -= 6) {
            out.push_back(base64_detail::alphabet[(group >> shift) & 0x3F]);
        }
    }
    const std::size_t rest = bytes.size() - i;
    // One byte left over gives two characters, "M" (0x4D) becoming "TQ=="; two give three, "Ma"
    // becoming "TWE=". The unused low bits are zero.
    if (rest == 1) {
        const std::uint32_t group = at(i) << 16;
        out.push_back(base64_detail::alphabet[(group >> 18) & 0x3F]);
        out.push_back(base64_detail::alphabet[(group >> 12) & 0x3F]);
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t group = (at(i) << 16) | (at(i + 1) << 8);
        out.push_back(base64_detail::alphabet[(group >> 18) & 0x3F]);
        out.push_back(base64_detail::alphabet[(group >> 12) & 0x3F]);
        out.push_back(base64_detail::alphabet[(group >> 6) & 0x3F]);
        out += '=';
    }
    return out;
}

std::optional<std::string> Base64::decode(std::string_view text) {
    // Empty text passes this test, skips the loop and decodes to an empty string, not to nothing.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    }
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            // Padding counts as 0 in the last group only: "TQ==" builds 0x4D0000 and one byte is
            // kept. In "A===" padding is 2, so the '=' at index 1 still reaches valueOf and the
            // text is refused.
            const bool isPadding = last && j >= 4 - padding;
            const int value = isPadding ? 0 : base64_detail::valueOf(text[i + j]);
            if (value < 0) {
                return std::nullopt;
            }
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        const std::size_t produced = last ? 3 - padding : 3;
        for (std::size_t j = 0; j < produced; ++j) {
            out.push_back(static_cast<char>((group >> (16 - 8 * j)) & 0xFF));
        }
    }
    return out;
}

}  // namespace veska
