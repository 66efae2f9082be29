#pragma once

#include <cstdint>
#include <memory>

#include "VeskaCore/Transport/VeskaClock.h"

namespace veska {

// A clock that runs `factor` times faster than the one it wraps, so that a run can go through the take
// engine's timers (the connect deadline, the unanswered stop, the retries) end to end without waiting them
// out. From the moment it is made its readings advance `factor` nanoseconds per nanosecond of the inner clock;
// a sleep waits a `factor`th of its span on the inner clock, rounded up, so it never ends before its span has
// passed on this clock. Readings saturate at the top of the range.
//
// Thread-safe as far as the inner clock is; a sleep is cancelled, and fails, as the inner clock's does. The
// inner clock is shared.
class ScaledVeskaClock final : public VeskaClock {
public:
    // A factor of 0 counts as 1.
    ScaledVeskaClock(std::shared_ptr<VeskaClock> inner, std::uint64_t factor);

    std::uint64_t nowNanoseconds() const override;
    Awaitable<void> sleep(std::uint64_t nanoseconds) override;

private:
    std::shared_ptr<VeskaClock> inner_;
    std::uint64_t factor_;
    std::uint64_t originNs_;
};

}  // namespace veska
