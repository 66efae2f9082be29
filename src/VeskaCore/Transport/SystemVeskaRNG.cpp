#include "VeskaCore/Transport/SystemVeskaRNG.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <limits>

#include <openssl/rand.h>

namespace veska {

namespace {

constexpr std::uint64_t kLargestDraw = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kMinimumDelayMs = 100;
constexpr std::uint64_t kLargestSpread = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

std::uint64_t secureRandom64() {
    std::uint64_t value = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
    std::size_t filled = 0;
    while (filled < sizeof value) {
        const ssize_t got = ::getrandom(bytes + filled, sizeof value - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            // A kernel without getrandom: fall back to OpenSSL's CSPRNG rather than to anything predictable.
            if (RAND_bytes(bytes, static_cast<int>(sizeof value)) != 1) {
                std::abort();
            }
            return value;
        }
    }
    return value;
}

}  // namespace

std::uint64_t SystemVeskaRNG::jitter(std::uint64_t baseMs, std::uint64_t spreadMs) {
    const std::uint64_t spread = spreadMs < kLargestSpread ? spreadMs : kLargestSpread;
    const std::uint64_t r = boundedDraw(2 * spread + 1, secureRandom64);
    std::uint64_t delay = 0;
    if (r >= spread) {
        const std::uint64_t up = r - spread;
        delay = up > kLargestDraw - baseMs ? kLargestDraw : baseMs + up;
    } else {
        const std::uint64_t down = spread - r;
        delay = baseMs > down ? baseMs - down : 0;
    }
    return delay > kMinimumDelayMs ? delay : kMinimumDelayMs;
}

}  // namespace veska
