#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "VeskaCore/Model/ParaResult.h"
#include "VeskaCore/Runtime/Awaitable.h"

namespace veska {

namespace detail {
struct ParaWaiterState;
}  // namespace detail

// Suspends until a sleep of that many milliseconds has passed. May throw CancelledError when the sleeping task
// is cancelled.
using ParaSleep = std::function<Awaitable<void>(std::uint64_t milliseconds)>;

// Hands the paragraph result of the current take to every caller waiting for it, each with its own timeout.
// Takes are numbered: reset() starts a new one and wakes every waiter with no result; a timeout of an earlier
// take finds no caller of its number and wakes nobody.
//
// Thread-safe: the take's coordinator resets, expects and delivers on its thread while an insertion waits on
// another; each waiter is resumed on its own executor, never inside the call that woke it. wait() starts the
// timeout as a task on the executor of the awaiting coroutine. Destroying the waiter cancels the pending timeout
// tasks and wakes every waiter with no result.
class ParaWaiter {
public:
    ParaWaiter();
    ~ParaWaiter();
    ParaWaiter(const ParaWaiter&) = delete;
    ParaWaiter& operator=(const ParaWaiter&) = delete;

    // A new take: nothing expected, no result, waiters woken with no result.
    void reset();
    // A paragraph result is expected for the current take.
    void expect();
    // Stores the result and wakes every waiter with it; ignored unless a result is expected and none is stored.
    void deliver(ParaResult result);

    // The stored result at once when there is one; no result at once when none is expected or the timeout is
    // 0; otherwise suspends until a delivery (the result), the timeout or a reset (no result). Throws
    // CancelledError when the awaiting task is cancelled.
    Awaitable<std::optional<ParaResult>> wait(std::uint64_t timeoutMs, ParaSleep sleep);

    std::int64_t serial() const;
    bool expected() const;
    std::optional<ParaResult> result() const;
    std::size_t waiterCount() const;

private:
    std::shared_ptr<detail::ParaWaiterState> state_;
};

}  // namespace veska
