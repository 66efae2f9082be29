#pragma once

#include <cstdint>
#include <mutex>

#include "VeskaCore/Transport/VeskaClock.h"

namespace veska {

// A settable clock for tests: time moves only when told, and sleep() does not wait at all but moves the time
// forward by the sleep and returns (after one trip through the caller's executor, so it is still a suspension
// point). It never throws. Additions saturate at the largest value instead of wrapping. Thread-safe.
class DeterministicVeskaClock final : public VeskaClock {
public:
    explicit DeterministicVeskaClock(std::uint64_t currentNanoseconds = 0) : currentNs_(currentNanoseconds) {}

    std::uint64_t nowNanoseconds() const override;
    void advance(std::uint64_t nanoseconds);
    // Seconds × 1e9, the fraction cut off toward zero; NaN and negative values move nothing, values beyond the
    // range saturate.
    void advanceSeconds(double seconds);
    void setTime(std::uint64_t nanoseconds);
    Awaitable<void> sleep(std::uint64_t nanoseconds) override;

private:
    mutable std::mutex lock_;
    std::uint64_t currentNs_;
};

}  // namespace veska
