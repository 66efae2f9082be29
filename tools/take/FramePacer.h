#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include <asio/any_io_executor.hpp>

#include "VeskaCore/Runtime/Awaitable.h"

namespace veska {

// Paces a real-time feeder: frame n is due at `origin` + n × `period`. While the feeder waits for one frame,
// a second timer already waits for the next, so once a frame is due the reactor moves its timer straight on
// to the next one: one timer update per frame instead of a disarm now and a re-arm when the next wait begins
// (audio capture itself arms no timer; this keeps the stand-in close to it).
//
// The waits run on `executor` (one io_context thread); cancel() may be called from any thread. Copies share
// one pacer.
class FramePacer {
public:
    FramePacer(asio::any_io_executor executor, std::chrono::steady_clock::time_point origin,
               std::chrono::nanoseconds period);

    // Returns once frame `n` is due (at once when it already is): true, or false once cancelled.
    Awaitable<bool> waitUntilDue(std::uint64_t n) const;
    // Ends the current wait and every later one; also releases the standing wait, so the loop can finish.
    void cancel() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace veska
