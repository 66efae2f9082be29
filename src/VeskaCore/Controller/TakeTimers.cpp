/*
 * Keeps the one current deadline, against which a woken timer checks itself, and turns clock
 * sleeps into a reached-or-cancelled answer.
 */
#include "VeskaCore/Controller/TakeTimers.h"

#include <asio/awaitable.hpp>

#include "VeskaCore/Runtime/CancelledError.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/Transport/VeskaClock.h"

namespace veska {

bool TakeTimers::rescheduleDeadline(std::optional<std::uint64_t> next) {
    if (next == deadlineNs_) {
        return false;
    }
    deadlineNs_ = next;
    return true;
}

bool TakeTimers::takeDueDeadline(std::uint64_t deadline) {
    // An empty deadline equals no number, so a timer waking after clearDeadline() gets false.
    if (deadlineNs_ != deadline) {
        return false;
    }
    deadlineNs_.reset();
    return true;
}

Awaitable<bool> TakeTimers::sleepUntil(VeskaClock& clock, std::uint64_t deadline) {
    const std::uint64_t now = clock.nowNanoseconds();
    // A past deadline gives 0, where the unsigned subtraction would wrap to a huge sleep.
    const std::uint64_t remaining = deadline > now ? deadline - now : 0;
    const bool reached = co_await sleepFor(clock, remaining);
    co_return reached;
}

Awaitable<bool> TakeTimers::sleepFor(VeskaClock& clock, std::uint64_t nanoseconds) {
    if (nanoseconds > 0) {
        try {
            co_await clock.sleep(nanoseconds);
        } catch (const CancelledError&) {
            co_return false;
        }
    }
    // Also asked after a zero wait or a normal wake, so a task cancelled by then still gets false.
    const bool cancelled = co_await Task::isCurrentCancelled();
    co_return !cancelled;
}

}  // namespace veska
