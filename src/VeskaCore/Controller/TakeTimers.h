#pragma once

#include <cstdint>
#include <optional>

#include "VeskaCore/Runtime/Awaitable.h"

namespace veska {

class VeskaClock;

// Bookkeeping of the controller's timers: the machine's next deadline (one timer, replaced when the deadline
// moves), the retry timer (numbered, so a timer that fired can tell whether a newer one replaced it) and the
// wait for a busy connection's close. The timer tasks themselves are the controller's children; this holds
// what they check when they wake. Lives on the controller's strand.
class TakeTimers {
public:
    // How long a connection the service called busy may stay open before the client ends it: as long as the
    // connect deadline gives a service to answer.
    static constexpr std::uint64_t busyCloseTimeoutNs = 10'000'000'000ULL;

    // Records the machine's next deadline; true when a timer for it must replace the current one.
    bool rescheduleDeadline(std::optional<std::uint64_t> next);
    // Whether a deadline timer that woke for `deadline` is still the current one; a current one is consumed.
    bool takeDueDeadline(std::uint64_t deadline);
    void clearDeadline() { deadlineNs_.reset(); }

    std::uint64_t nextRetryTimer() { return ++retryTimers_; }
    bool isLatestRetryTimer(std::uint64_t timer) const { return timer == retryTimers_; }

    // Sleeps on the clock until `deadline` (or for `nanoseconds`); false when the sleeping task was cancelled.
    static Awaitable<bool> sleepUntil(VeskaClock& clock, std::uint64_t deadline);
    static Awaitable<bool> sleepFor(VeskaClock& clock, std::uint64_t nanoseconds);

private:
    std::optional<std::uint64_t> deadlineNs_;
    std::uint64_t retryTimers_ = 0;
};

}  // namespace veska
