#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "VeskaCore/Platform/VeskaAudioSource.h"
#include "VeskaCore/Runtime/AsyncStream.h"
#include "VeskaCore/Runtime/Awaitable.h"
#include "VeskaCore/Runtime/Task.h"

namespace veska {

class VeskaClock;
class VeskaTakeController;

// The microphone side of one take at a time: opens the source when the take starts, holds back what it captures
// while the take's first connection is made, and hands the chunks to the take controller, first and in order,
// once the take turns out live. Each capture has a
// generation: stopping or starting another raises it, and a pump whose generation is gone drops what it has.
//
// Thread: the coordinator's executor (the Qt GUI thread); the pump is a task there and every call comes from
// there. Ownership: owned by the coordinator; the controller given to start() is borrowed and must outlive
// the capture (the coordinator retires replaced controllers instead of destroying them). A source is kept as
// long as its stream, since a microphone ends its streams when it goes. Destroying the session ends its pump.
// Nothing here throws to its callers.
class CaptureSession {
public:
    explicit CaptureSession(asio::any_io_executor executor);
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // Ends any capture, then opens `source` and starts a new one for `controller`, holding every chunk back
    // until release(); speech presence starts over. Returns the new capture's generation.
    std::uint64_t start(const std::shared_ptr<VeskaAudioSource>& source, VeskaTakeController& controller);
    // Lets capture `generation` feed the controller: what was held goes with the next chunk, ahead of it.
    // False (and nothing changes) when that capture has ended or another started since.
    bool release(std::uint64_t generation);
    // Ends the current capture: its pump stops at once and what it held is dropped. Safe when none runs.
    void stop();
    // Ends the current capture without losing what it captured up to this call: asks the source to drain, lets
    // the pump hand the controller those last chunks, then stops as stop() does. Waits until the source ended its
    // stream, or at most `drainLimitMs` of `clock`'s time (a source that never ends it), then stops. A capture not
    // released yet, or a source with nothing held back, stops at once. A start() or stop() meanwhile ends the
    // wait; so does destroying the session, whose pump ends. `clock` must outlive the wait.
    Awaitable<void> stopAfterDrain(VeskaClock& clock);

    std::uint64_t generation() const { return generation_; }
    // A capture is open and its source has not ended.
    bool running() const { return task_.has_value(); }

    // Told once per capture, on its first chunk; may be empty.
    std::function<void()> onFirstChunk;
    // Awaited when a capture's source ends its stream by itself (the microphone went away), with the
    // controller it fed; not after stop() or a newer start(). May be empty.
    std::function<Awaitable<void>(VeskaTakeController&)> onSourceEnded;

    // Longer than any source's own limit on a drain, so a source that keeps its word always ends the stream first.
    static constexpr std::uint64_t drainLimitMs = 150;

private:
    struct Alive {};

    Awaitable<void> pump(std::shared_ptr<VeskaAudioSource> source,
                         std::shared_ptr<AsyncStream<std::vector<std::int16_t>>> frames,
                         VeskaTakeController* controller, std::weak_ptr<Alive> alive, std::uint64_t generation);
    Awaitable<void> stopWhenDrainOverdue(VeskaClock* clock, std::weak_ptr<Alive> alive, std::uint64_t generation);

    asio::any_io_executor executor_;
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
    std::optional<Task> task_;
    std::shared_ptr<VeskaAudioSource> source_;
    // Set while a drain is awaited: the stream's end is then the drain's, not the source going away.
    bool draining_ = false;
    std::optional<Task> drainTimer_;
    std::uint64_t generation_ = 0;
    // Chunks captured while the first connection is made; handed to the controller once the take is live.
    std::vector<std::vector<std::int16_t>> held_;
    bool released_ = false;
};

}  // namespace veska
