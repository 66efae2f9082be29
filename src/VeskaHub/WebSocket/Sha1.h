#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veska {

// The SHA-1 digest of FIPS 180-4 (RFC 3174). Here only for the WebSocket accept key, which RFC 6455 defines
// with it; it is no protection against anyone and must not be used as such. Pure; safe on any thread.
struct SHA1 {
    using Digest = std::array<std::uint8_t, 20>;

    static Digest hash(std::string_view bytes);
    static std::vector<std::uint8_t> hash(const std::vector<std::uint8_t>& bytes);

    // Lowercase hexadecimal, two digits per byte, no separators.
    static std::string hexString(std::string_view bytes);
    static std::string hexString(const Digest& digest);
};

}  // namespace veska
