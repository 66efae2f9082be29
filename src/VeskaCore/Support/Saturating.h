#pragma once

#include <cstdint>
#include <limits>

// Unsigned 64-bit arithmetic that stops at the top of the range instead of wrapping. For numbers the service
// controls (retry hints) and for clock readings plus a span: a wrapped deadline or delay would lie in the
// past.
namespace veska::saturating {

inline constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

constexpr std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }

constexpr std::uint64_t multiply(std::uint64_t a, std::uint64_t b) { return b != 0 && a > kMax / b ? kMax : a * b; }

constexpr std::uint64_t millisecondsToNanoseconds(std::uint64_t milliseconds) {
    return multiply(milliseconds, 1'000'000);
}

}  // namespace veska::saturating
