#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <asio/any_io_executor.hpp>

#include "VeskaCore/Platform/VeskaAudioSource.h"
#include "VeskaCore/Runtime/Awaitable.h"

namespace veska {

class VeskaClock;
class VeskaTakeController;

// The microphone side of one take at a time: opens the source when the take starts and hands every chunk it
// captures to the take controller, in order, from the capture's own executor: the audio never waits for the
// coordinator's thread, so a busy or blocked GUI thread delays no frame. The controller keeps what comes before
// its take is live (VeskaTakeController::holdAudioForNextTake, then the take machine's buffer). Each capture has
// a generation: stopping or starting another raises it, and chunks of a capture whose generation is gone are
// dropped.
//
// Threads: every call comes from the coordinator's executor (`events`, the Qt GUI thread), and the two events are
// told there, posted; the sources are opened, drained and read on `capture` (the take controller's I/O
// executor), in the order the calls were made. stop() takes effect at once: once it returns, no chunk of the
// stopped capture reaches a controller. Ownership: owned by the coordinator; the controller given to start() is
// borrowed and must outlive the capture (the coordinator retires replaced controllers instead of destroying
// them). A source is kept as long as its stream, since a microphone ends its streams when it goes. Destroying
// the session stops its capture; events not told by then are dropped. Nothing here throws to its callers.
class CaptureSession {
public:
    CaptureSession(asio::any_io_executor events, asio::any_io_executor capture);
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // Ends any capture, then opens `source` on the capture executor, without waiting for it, and starts a new
    // capture for `controller`'s next take (call it before the controller's startTake()). The source's start
    // shows as the first chunk, its failure as the source ending. Returns the new capture's generation.
    std::uint64_t start(const std::shared_ptr<VeskaAudioSource>& source, VeskaTakeController& controller);
    // Capture `generation` feeds a live take: a stop drains the source first. False (and nothing changes) when
    // that capture has ended or another started since.
    bool release(std::uint64_t generation);
    // Ends the current capture: its chunks stop reaching the controller at once. Safe when none runs.
    void stop();
    // Ends the current capture without losing what it captured up to this call: asks the source to drain, lets
    // the controller have those last chunks, then stops as stop() does. Waits until the source ended its stream,
    // or at most `drainLimitMs` of `clock`'s time (a source that never ends it), then stops. A capture not
    // released yet, or a source with nothing held back, stops at once. A start() or stop() meanwhile ends the
    // wait; so does destroying the session. `clock` must outlive the wait.
    Awaitable<void> stopAfterDrain(VeskaClock& clock);

    std::uint64_t generation() const { return generation_; }
    // A capture is open and its source has not ended (as far as the coordinator's thread was told).
    bool running() const { return running_; }

    // Told once per capture, on its first chunk; may be empty.
    std::function<void()> onFirstChunk;
    // Awaited when a capture's source ends its stream by itself (the microphone went away, or never started),
    // with the controller it fed; not after stop() or a newer start(). May be empty.
    std::function<Awaitable<void>(VeskaTakeController&)> onSourceEnded;

    // Longer than any source's own limit on a drain, so a source that keeps its word always ends the stream first.
    static constexpr std::uint64_t drainLimitMs = 150;

private:
    class Core;
    struct Alive {};

    void firstChunk(std::uint64_t generation);
    void sourceEnded(std::uint64_t generation);

    asio::any_io_executor events_;
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
    std::shared_ptr<Core> core_;
    std::uint64_t generation_ = 0;
    bool running_ = false;
    bool released_ = false;
    // A capture was opened since the last stop: the capture executor has something to stop.
    bool opened_ = false;
    VeskaTakeController* controller_ = nullptr;
};

}  // namespace veska
