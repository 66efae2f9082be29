#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <asio/io_context.hpp>

namespace veska {

// Paces a real-time feeder: frame n is due at `origin` + n × `period`, and the pacer calls the feeder then,
// from a timer's completion: no coroutine is resumed per frame, as audio capture resumes none either. While
// one frame's wait stands, a second timer already waits for the next, so once a frame is due the reactor
// moves its timer straight on to the next one: one timer update per frame instead of a disarm now and a
// re-arm when the next wait begins.
//
// The waits and calls run on `executor` (one io_context thread): the loop's own executor, not a task's, so
// a timer's completion goes straight to the feeder instead of through the task's executor wrappers.
// cancel() may be called from any thread. Copies share one pacer.
class FramePacer {
public:
    // Called with n = 1, 2, ... when frame n is due; false when there is nothing more to feed.
    using Tick = std::function<bool(std::uint64_t n)>;
    // Called once at the end: the feeder ran out, or the pacer was cancelled.
    using Done = std::function<void()>;

    FramePacer(asio::io_context::executor_type executor, std::chrono::steady_clock::time_point origin,
               std::chrono::nanoseconds period);

    // Starts calling `tick`; once only.
    void start(Tick tick, Done done) const;
    // Stops the calls (a tick under way finishes) and calls done() unless it already ended; also
    // releases the standing wait, so the loop can finish.
    void cancel() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace veska
