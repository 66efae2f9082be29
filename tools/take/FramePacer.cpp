#include "FramePacer.h"

#include <atomic>
#include <system_error>
#include <utility>

#include <asio/basic_waitable_timer.hpp>
#include <asio/post.hpp>

namespace veska {

struct FramePacer::State : std::enable_shared_from_this<State> {
    using Clock = std::chrono::steady_clock;
    using Timer = asio::basic_waitable_timer<Clock, asio::wait_traits<Clock>, asio::io_context::executor_type>;

    State(const asio::io_context::executor_type& executor, std::chrono::steady_clock::time_point origin,
          std::chrono::nanoseconds period)
        : executor(executor),
          origin(origin),
          period(period),
          due(executor),
          standing{Timer(executor), Timer(executor)} {}

    // Waits for frame n, or calls the feeder at once when it is already due (after a stall, say).
    void arm(std::uint64_t n) {
        for (;;) {
            if (cancelled) {
                finish();
                return;
            }
            const auto at = origin + period * static_cast<std::int64_t>(n);
            if (at > std::chrono::steady_clock::now()) {
                // This frame's wait joins the standing wait for the same time, queued before, so it does
                // not become the earliest timer (no update); the next frame's standing wait goes in behind
                // both.
                due.expires_at(at);
                due.async_wait([self = shared_from_this(), n](std::error_code error) {
                    if (!error && !self->cancelled && self->tick(n)) {
                        self->arm(n + 1);
                    } else {
                        self->finish();
                    }
                });
                Timer& next = standing[(n + 1) % 2];
                next.expires_at(at + period);
                next.async_wait([](std::error_code) {});
                return;
            }
            if (!tick(n)) {
                finish();
                return;
            }
            n += 1;
        }
    }

    void finish() {
        if (auto ending = std::exchange(done, nullptr)) {
            tick = nullptr;
            standing[0].cancel();
            standing[1].cancel();
            ending();
        }
    }

    asio::io_context::executor_type executor;
    const std::chrono::steady_clock::time_point origin;
    const std::chrono::nanoseconds period;
    Timer due;
    // Waits that stand for the frame after the one waited for and do nothing but keep the reactor's timer
    // set; two, taking turns, so none is re-armed (cancelled) while it still stands.
    Timer standing[2];
    Tick tick;
    Done done;
    std::atomic<bool> cancelled = false;
};

FramePacer::FramePacer(asio::io_context::executor_type executor, std::chrono::steady_clock::time_point origin,
                       std::chrono::nanoseconds period)
    : state_(std::make_shared<State>(executor, origin, period)) {}

void FramePacer::start(Tick tick, Done done) const {
    const auto state = state_;
    state->tick = std::move(tick);
    state->done = std::move(done);
    state->arm(1);
}

void FramePacer::cancel() const {
    const auto state = state_;
    // The timers belong to the loop's thread; the flag stops a wait that starts before this runs.
    state->cancelled = true;
    asio::post(state->executor, [state] {
        state->due.cancel();
        state->finish();
    });
}

}  // namespace veska
