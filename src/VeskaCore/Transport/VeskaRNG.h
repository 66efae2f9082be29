#pragma once

#include <cstdint>

namespace veska {

// The take engine's chance: jittered retry delays in milliseconds, never below 100 ms. Injected so tests can
// replace it. No Asio, no I/O in the interface: pure logic may hold one.
class VeskaRNG {
public:
    virtual ~VeskaRNG() = default;

    // A delay drawn around baseMs, at most spreadMs either side, and at least 100.
    virtual std::uint64_t jitter(std::uint64_t baseMs, std::uint64_t spreadMs) = 0;
};

}  // namespace veska
