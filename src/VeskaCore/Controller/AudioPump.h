#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "VeskaCore/Controller/ControllerFailure.h"
#include "VeskaCore/Model/AudioFrame.h"
#include "VeskaCore/Runtime/Awaitable.h"
#include "VeskaCore/Runtime/OneShot.h"

namespace veska {

class VeskaClock;
class VeskaTransport;

// Sends the take's buffered frames on one connection, paced: live frames as soon as they are buffered, a
// replay at most `rate` times real time, then the stop message once per connection when asked for. Frames go
// out with their buffer index as seq and a fresh send time.
//
// While the loop is parked caught up, kick() sends newly buffered frames itself, as long as their pace allows
// and the transport takes them without a wait (VeskaTransport::trySend): a live take then costs no wake-up
// of the loop per frame. Everything else (a paced replay, a full queue, the stop message) is the loop's.
//
// Lives on the controller's strand and is driven from there; not thread-safe. The controller runs run() as a
// child task per connection and ends it by cancelling that task or by reset(). A failed send is reported
// (the first of each connection; the reader hears of the broken connection) and the pump goes on.
class AudioPump {
public:
    // What the pump reads and tells; implemented by the controller, called on its strand.
    class Port {
    public:
        virtual const std::vector<AudioFrame>& bufferedFrames() const = 0;
        // False once the machine stopped sending on this connection.
        virtual bool maySend() const = 0;
        // The stop message went out on the pump's connection.
        virtual Awaitable<void> stopDelivered() = 0;

    protected:
        ~Port() = default;
    };

    AudioPump(std::shared_ptr<VeskaClock> clock, ControllerFailureReporter reporter, double rate);

    // Forgets the connection's progress and wakes an idle loop, which then ends.
    void reset();
    // Starts pacing for a new connection from now on: the generation to run(), or nothing when this
    // connection's pump already started.
    std::optional<std::uint64_t> begin();
    // New frames were buffered or the rate changed: sends them now or wakes the loop.
    void kick();
    // Send the stop message after the last buffered frame.
    void requestStop();

    double rate() const { return rate_; }
    void setRate(double rate) { rate_ = rate; }

    // The loop of one connection; ends when cancelled, reset or the port says no more sending.
    Awaitable<void> run(std::uint64_t generation, std::shared_ptr<VeskaTransport> sending, Port& port);

private:
    // What kick() needs to send in place of the parked loop of `generation`.
    struct Parked {
        std::uint64_t generation = 0;
        std::shared_ptr<VeskaTransport> sending;
        Port* port = nullptr;
    };

    bool current(std::uint64_t generation, const Port& port) const;
    // Sends every buffered frame not sent yet for the parked loop; false when the loop must take over.
    bool sendWhileParked();
    // Reports the connection's first failed frame and sets when the next one is due.
    void afterFrameSent(std::uint64_t generation, std::size_t index, const std::optional<std::string>& failure);
    Awaitable<void> sleepUntilDue(std::uint64_t nanoseconds);

    const std::shared_ptr<VeskaClock> clock_;
    const ControllerFailureReporter reporter_;
    double rate_;
    std::uint64_t generation_ = 0;
    bool started_ = false;
    std::size_t sent_ = 0;
    bool stopPending_ = false;
    bool stopSent_ = false;
    std::uint64_t paceStartNs_ = 0;
    // When the next frame may go out at the current rate.
    std::uint64_t nextDueNs_ = 0;
    // The last connection whose failed frame was reported: one report per connection.
    std::optional<std::uint64_t> failureReportedFor_;
    std::optional<OneShotResumer<std::monostate>> waiter_;
    std::optional<Parked> parked_;
};

}  // namespace veska
