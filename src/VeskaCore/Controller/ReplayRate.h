#pragma once

#include <cstdint>

namespace veska {

// The pump's pacing: a rate is a multiple of real time, and a 100 ms frame is due every 100 ms / rate.
struct ReplayRate {
    static constexpr double frameNanoseconds = 100'000'000.0;

    // Whether a rate named by the service can pace the pump: finite, above zero, and slow enough only so far
    // that one interval fits 63 bits (a zero, negative or tiny rate would make the interval infinite or wrap).
    // Rates above the replay limit are usable: the service may allow a faster replay than the client asks.
    static bool isUsable(double rate);

    // 100,000,000 ns / rate cut to whole nanoseconds; 0 for rates above 1e8 (no pause between frames).
    // Only for usable rates.
    static std::uint64_t intervalNs(double rate);
};

}  // namespace veska
