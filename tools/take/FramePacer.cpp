#include "FramePacer.h"

#include <atomic>
#include <system_error>
#include <utility>

#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

namespace veska {

struct FramePacer::State {
    State(const asio::any_io_executor& executor, std::chrono::steady_clock::time_point origin,
          std::chrono::nanoseconds period)
        : executor(executor), origin(origin), period(period), due(executor), standing{asio::steady_timer(executor),
                                                                                      asio::steady_timer(executor)} {}

    asio::any_io_executor executor;
    const std::chrono::steady_clock::time_point origin;
    const std::chrono::nanoseconds period;
    asio::steady_timer due;
    // Waits that stand for the frame after the one waited for and do nothing but keep the reactor's timer
    // set; two, taking turns, so none is re-armed (cancelled) while it still stands.
    asio::steady_timer standing[2];
    std::atomic<bool> cancelled = false;
};

FramePacer::FramePacer(asio::any_io_executor executor, std::chrono::steady_clock::time_point origin,
                       std::chrono::nanoseconds period)
    : state_(std::make_shared<State>(executor, origin, period)) {}

Awaitable<bool> FramePacer::waitUntilDue(std::uint64_t n) const {
    const auto state = state_;
    if (state->cancelled) {
        co_return false;
    }
    const auto at = state->origin + state->period * static_cast<std::int64_t>(n);
    if (at <= std::chrono::steady_clock::now()) {
        co_return true;
    }
    // This frame's wait joins the standing wait for the same time, queued by the previous call, so it does
    // not become the earliest timer (no update); the next frame's standing wait goes in behind both.
    auto start = [state, at, n](auto handler) {
        state->due.expires_at(at);
        state->due.async_wait(std::move(handler));
        asio::steady_timer& next = state->standing[(n + 1) % 2];
        next.expires_at(at + state->period);
        next.async_wait([](std::error_code) {});
    };
    std::error_code ignored;
    auto token = asio::redirect_error(asio::use_awaitable, ignored);
    co_await asio::async_initiate<decltype(token), void(std::error_code)>(std::move(start), token);
    co_return !state->cancelled;
}

void FramePacer::cancel() const {
    const auto state = state_;
    // The timers belong to the loop's thread; the flag tells a wait that starts before this runs.
    state->cancelled = true;
    asio::post(state->executor, [state] {
        state->due.cancel();
        state->standing[0].cancel();
        state->standing[1].cancel();
    });
}

}  // namespace veska
