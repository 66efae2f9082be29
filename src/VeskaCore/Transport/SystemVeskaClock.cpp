#include "VeskaCore/Transport/SystemVeskaClock.h"

#include <time.h>

#include <chrono>
#include <limits>
#include <memory>
#include <mutex>

#include <asio/async_result.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "VeskaCore/Runtime/CancelledError.h"
#include "VeskaCore/Runtime/Task.h"

namespace veska {

namespace {

// The timer object is touched by the sleeping coroutine and by the canceller, which runs on whatever thread
// cancels the task; the mutex makes those calls one at a time, as Asio requires for one I/O object.
struct Sleeper {
    explicit Sleeper(const asio::any_io_executor& executor) : timer(executor) {}

    std::mutex mutex;
    asio::steady_timer timer;
    bool cancelled = false;
};

}  // namespace

std::uint64_t SystemVeskaClock::nowNanoseconds() const {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

Awaitable<void> SystemVeskaClock::sleep(std::uint64_t nanoseconds) {
    const auto task = co_await Task::current();
    if (task && task->isCancelled()) {
        throw CancelledError();
    }
    // A duration beyond the signed range waits "forever"; Asio saturates the expiry instead of wrapping.
    constexpr auto kLongest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const std::chrono::nanoseconds duration(static_cast<std::int64_t>(nanoseconds < kLongest ? nanoseconds : kLongest));

    auto sleeper = std::make_shared<Sleeper>(co_await asio::this_coro::executor);
    sleeper->timer.expires_after(duration);
    TaskState::Registration registration;
    if (task) {
        registration = task->onCancel([sleeper] {
            std::lock_guard lock(sleeper->mutex);
            sleeper->cancelled = true;
            sleeper->timer.cancel();
        });
        // A cancellation that came after the check above registers nothing; without this the sleep would
        // miss it and run its full length.
        if (!registration) {
            throw CancelledError();
        }
    }
    // The wait's own error is not needed: a cancelled wait is told by the flag, and a timer wait fails no other way.
    std::error_code ignored;
    auto token = asio::redirect_error(asio::use_awaitable, ignored);
    auto wait = [sleeper](auto handler) {
        std::lock_guard lock(sleeper->mutex);
        if (sleeper->cancelled) {
            sleeper->timer.expires_at(asio::steady_timer::time_point::min());
        }
        sleeper->timer.async_wait(std::move(handler));
    };
    co_await asio::async_initiate<decltype(token), void(std::error_code)>(std::move(wait), token);
    registration.reset();
    std::lock_guard lock(sleeper->mutex);
    if (sleeper->cancelled || (task && task->isCancelled())) {
        throw CancelledError();
    }
}

}  // namespace veska
