#pragma once

#include <cstdint>

#include "VeskaCore/Transport/VeskaRNG.h"

namespace veska {

// Jitter from the kernel's CSPRNG (getrandom). r is drawn uniformly from [0, 2 × spread] without bias
// (Lemire's multiply-and-reject bounded draw); the delay is base + r − spread, raised to 100 when it comes
// out at 100 or below. The arithmetic saturates instead of wrapping: a service retry hint near 2^64 gives a
// delay near 2^64, never a small one, and a spread above 2^63 − 1 is taken as 2^63 − 1. Stateless and
// thread-safe.
class SystemVeskaRNG final : public VeskaRNG {
public:
    std::uint64_t jitter(std::uint64_t baseMs, std::uint64_t spreadMs) override;

    // The bounded draw used above, exposed for tests: uniform in [0, bound), bound > 0, from `next64`.
    template <typename Source>
    static std::uint64_t boundedDraw(std::uint64_t bound, Source&& next64) {
        __extension__ using Wide = unsigned __int128;
        Wide product = static_cast<Wide>(next64()) * bound;
        auto low = static_cast<std::uint64_t>(product);
        if (low < bound) {
            // Values of the low half below 2^64 mod bound belong to an over-represented bucket: draw again.
            const std::uint64_t threshold = (0 - bound) % bound;
            while (low < threshold) {
                product = static_cast<Wide>(next64()) * bound;
                low = static_cast<std::uint64_t>(product);
            }
        }
        return static_cast<std::uint64_t>(product >> 64);
    }
};

}  // namespace veska
