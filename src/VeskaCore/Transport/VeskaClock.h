#pragma once

#include <cstdint>

#include "VeskaCore/Runtime/Awaitable.h"

namespace veska {

// The take engine's time: monotonic nanoseconds (only differences and comparisons mean anything) and a sleep
// on the same timebase. Injected so tests can replace time. Pure logic may hold and read a clock without
// including Asio; only callers of sleep() need <asio/awaitable.hpp>.
class VeskaClock {
public:
    virtual ~VeskaClock() = default;

    virtual std::uint64_t nowNanoseconds() const = 0;
    // Suspends the calling task for that many nanoseconds. A clock whose sleep really waits throws
    // CancelledError when the sleeping task is cancelled.
    virtual Awaitable<void> sleep(std::uint64_t nanoseconds) = 0;
};

}  // namespace veska
