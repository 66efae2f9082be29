/*
 * Turns one bounded random draw into a delay around the base, saturated at the top and floored at
 * the bottom.
 */
#include "VeskaCore/Transport/SystemVeskaRNG.h"

#include <limits>

#include "VeskaCore/Support/SecureRandom.h"

namespace veska {

namespace {

constexpr std::uint64_t kLargestDraw = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kMinimumDelayMs = 100;
constexpr std::uint64_t kLargestSpread = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

}  // namespace

std::uint64_t SystemVeskaRNG::jitter(std::uint64_t baseMs, std::uint64_t spreadMs) {
    const std::uint64_t spread = spreadMs < kLargestSpread ? spreadMs : kLargestSpread;
    // The capped spread keeps this bound at 2^64 − 1 or below, so it cannot wrap to zero.
    const std::uint64_t r = boundedDraw(2 * spread + 1, SecureRandom::next64);
    std::uint64_t delay = 0;
    if (r >= spread) {
        const std::uint64_t up = r - spread;
        delay = up > kLargestDraw - baseMs ? kLargestDraw : baseMs + up;
    } else {
        // Base 1000, spread 200 and r 50 give down 150 and a delay of 850.
        const std::uint64_t down = spread - r;
        delay = baseMs > down ? baseMs - down : 0;
    }
    return delay > kMinimumDelayMs ? delay : kMinimumDelayMs;
}

}  // namespace veska
