#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veska {

// A 128-bit universally unique identifier. Its text is the canonical 36-character form, five groups of
// upper-case hexadecimal digits joined by hyphens (8-4-4-4-12).
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

    // A version 4 (random) UUID from the kernel's cryptographically secure random source. Throws
    // std::system_error only when that source is unavailable, which a supported kernel never reports.
    static Uuid makeRandom();

    // Reads the canonical form; hexadecimal digits of either case are accepted, anything else (braces,
    // missing or misplaced hyphens, other lengths, surrounding blanks) is refused.
    static std::optional<Uuid> parse(std::string_view text);

    std::string text() const;
    const Bytes& bytes() const { return bytes_; }
    int version() const { return bytes_[6] >> 4; }

    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    Bytes bytes_;
};

}  // namespace veska
