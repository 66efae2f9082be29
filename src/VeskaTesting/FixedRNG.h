#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "VeskaCore/Transport/VeskaRNG.h"

namespace veska::testkit {

// Jitter without chance, so retries come at known times. Each rule keeps a different part of the arguments
// visible in the answer; every call is recorded. Thread-safe.
class FixedRNG final : public VeskaRNG {
public:
    enum class Rule : std::uint8_t {
        baseDelay,    // the base delay, at least 100 ms
        lowestDelay,  // base - spread + 1: both arguments show in the answer
        floorDelay,   // always 100 ms, the shortest a jitter may give
    };

    explicit FixedRNG(Rule rule = Rule::baseDelay) : rule_(rule) {}

    std::uint64_t jitter(std::uint64_t baseMs, std::uint64_t spreadMs) override;

    // (base, spread) of every call, in order.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls() const;

private:
    const Rule rule_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls_;
};

}  // namespace veska::testkit
