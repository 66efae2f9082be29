#pragma once

#include "VeskaCore/Transport/VeskaClock.h"

namespace veska {

// The real clock: CLOCK_MONOTONIC nanoseconds; sleep is a timer wait that fails only when the sleeping task is
// cancelled (CancelledError). Stateless; usable from any thread. The timer runs on the execution context of
// the sleeping coroutine's executor.
class SystemVeskaClock final : public VeskaClock {
public:
    std::uint64_t nowNanoseconds() const override;
    Awaitable<void> sleep(std::uint64_t nanoseconds) override;
};

}  // namespace veska
