/*
 * Moves captured audio from a source to a take controller across two executors, and lets the
 * coordinator cut that flow at once. The session half counts generations and holds the flags the
 * coordinator reads; the Core half owns the source and the pump task on its strand. start()
 * permits a generation and posts open(), which spawns run() to pass each chunk through feed().
 * stop() withdraws the permission under the mutex first and only then posts the slower clean-up.
 * Events travel back as posted handlers, which compare their generation with the current one
 * before they act.
 */
#include "VeskaCore/Controller/CaptureSession.h"

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/post.hpp>

#include "VeskaCore/Controller/VeskaTakeController.h"
#include "VeskaCore/Runtime/Actor.h"
#include "VeskaCore/Runtime/AsyncStream.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/Transport/VeskaClock.h"

namespace veska {

// The capture executor's side of the session. Its strand opens, drains and reads the sources; which capture may
// feed which controller is shared with the coordinator's thread under `mutex`, so that a stop needs no hop.
class CaptureSession::Core : public std::enable_shared_from_this<Core> {
public:
    // Called on the strand; each only posts to the coordinator's executor.
    struct Events {
        std::function<void(std::uint64_t)> firstChunk;
        std::function<void(std::uint64_t)> sourceEnded;
    };

    Core(const asio::any_io_executor& capture, Events events) : actor(capture), events(std::move(events)) {}

    Actor actor;
    const Events events;

    void allow(std::uint64_t generation, VeskaTakeController* controller) {
        const std::lock_guard lock(mutex);
        feeding = generation;
        feeds = controller;
    }

    void forbid() {
        const std::lock_guard lock(mutex);
        // Zero stands for no capture: start() raises the counter before using it, so the
        // generations it hands out begin above zero.
        feeding = 0;
        feeds = nullptr;
    }

    bool allowed(std::uint64_t generation) {
        const std::lock_guard lock(mutex);
        return feeding == generation && feeds != nullptr;
    }

    // Under the lock, so a stop on the coordinator's thread either comes before the hand-over or after it is
    // done; submitAudio() only queues the samples on the controller's strand (or appends them at once).
    bool feed(std::uint64_t generation, std::vector<std::int16_t> chunk) {
        const std::lock_guard lock(mutex);
        if (feeding != generation || feeds == nullptr) {
            return false;
        }
        feeds->submitAudio(std::move(chunk));
        return true;
    }

    // ---- strand only ----

    void open(const std::shared_ptr<VeskaAudioSource>& opening, std::uint64_t generation) {
        // The old pump goes even if the new generation turns out to be forbidden, so two pumps
        // never run side by side.
        stopPump();
        // Stopped or replaced before the strand got here: the source is never opened.
        if (!allowed(generation)) {
            return;
        }
        source = opening;
        pumping = generation;
        auto frames = std::make_shared<AsyncStream<std::vector<std::int16_t>>>(opening->frames());
        // The coroutine gets its own shared reference to the Core, which therefore outlives a
        // destroyed session until the pump has ended.
        pump = Task::spawn(actor.executor(), run(shared_from_this(), opening, std::move(frames), generation));
    }

    // Clearing `pumping` matters as much as the cancel: a pump or timer that still wakes
    // afterwards compares its generation with it and leaves newer state alone. This may run inside
    // the drain timer's own task, which awaits nothing after the call.
    void stopPump() {
        if (pump) {
            pump->cancel();
            pump.reset();
        }
        if (drainTimer) {
            drainTimer->cancel();
            drainTimer.reset();
        }
        source.reset();
        draining = false;
        pumping = 0;
    }

    static Awaitable<void> drain(std::shared_ptr<Core> self, std::uint64_t generation, VeskaClock* clock) {
        if (!self->pump || self->pumping != generation || !self->source) {
            co_return;
        }
        // A second stop while a drain runs waits for the same end instead of cutting it short.
        if (!self->draining) {
            // False means there is no held-back audio to wait for; returning lets stopAfterDrain()
            // go straight on to stop().
            if (!self->source->drain()) {
                co_return;
            }
            self->draining = true;
            self->drainTimer = Task::spawn(self->actor.executor(), stopWhenDrainOverdue(self, clock, generation));
        }
        // A copy of the handle, because stopPump() may reset `pump` while this waits.
        const Task pumpTask = *self->pump;
        co_await pumpTask.completion();
    }

private:
    static Awaitable<void> stopWhenDrainOverdue(std::shared_ptr<Core> self, VeskaClock* clock,
                                                std::uint64_t generation) {
        // The limit is in milliseconds and the clock sleeps in nanoseconds: 150 becomes
        // 150,000,000.
        co_await clock->sleep(drainLimitMs * 1'000'000);
        // A timer that outlived its capture must not stop the pump of the next one.
        if (self->pumping == generation) {
            self->stopPump();
        }
    }

    static Awaitable<void> run(std::shared_ptr<Core> self, std::shared_ptr<VeskaAudioSource> source,
                               std::shared_ptr<AsyncStream<std::vector<std::int16_t>>> frames,
                               std::uint64_t generation) {
        // This coroutine's own hold on the source, needed because stopPump() drops the member
        // while the loop may still be reading.
        const std::shared_ptr<VeskaAudioSource> keepSource = std::move(source);
        bool heardFirstChunk = false;
        for (;;) {
            std::optional<std::vector<std::int16_t>> chunk = co_await frames->next();
            if (!chunk) {
                break;
            }
            // Refused means stopped or replaced. The members are left as they are, since the
            // stopPump() that goes with it resets them.
            if (!self->feed(generation, std::move(*chunk))) {
                co_return;
            }
            if (!heardFirstChunk) {
                heardFirstChunk = true;
                self->events.firstChunk(generation);
            }
        }
        const bool cancelled = co_await Task::isCurrentCancelled();
        // In these three cases the end was asked for, or belongs to an older capture, so it is not
        // reported. After a drain, `pump` stays set until the session's stop() posts stopPump().
        if (cancelled || self->pumping != generation || self->draining) {
            co_return;
        }
        // The stream ended by itself, so the pump clears its own state; a drain() that arrives
        // later finds no pump and returns.
        self->pump.reset();
        self->source.reset();
        self->pumping = 0;
        if (self->allowed(generation)) {
            self->events.sourceEnded(generation);
        }
    }

    std::mutex mutex;
    std::uint64_t feeding = 0;
    VeskaTakeController* feeds = nullptr;

    std::optional<Task> pump;
    std::shared_ptr<VeskaAudioSource> source;
    // The generation the pump reads for; 0 while none runs.
    std::uint64_t pumping = 0;
    // Set while a drain is awaited: the stream's end is then the drain's, not the source going away.
    bool draining = false;
    std::optional<Task> drainTimer;
};

CaptureSession::CaptureSession(asio::any_io_executor events, asio::any_io_executor capture)
    : events_(std::move(events)) {
    std::weak_ptr<Alive> alive = alive_;
    Core::Events told;
    // Runs on the capture strand, so it uses only its captured copy of the executor. `this` is
    // merely passed along, and is used on the coordinator's executor once `alive` could be locked.
    told.firstChunk = [this, alive, executor = events_](std::uint64_t generation) {
        asio::post(executor, [this, alive, generation] {
            if (alive.lock()) {
                firstChunk(generation);
            }
        });
    };
    told.sourceEnded = [this, alive, executor = events_](std::uint64_t generation) {
        asio::post(executor, [this, alive, generation] {
            if (alive.lock()) {
                sourceEnded(generation);
            }
        });
    };
    core_ = std::make_shared<Core>(capture, std::move(told));
}

CaptureSession::~CaptureSession() {
    // Handlers already posted can no longer lock `alive_`, so they skip the destroyed session.
    alive_.reset();
    stop();
}

std::uint64_t CaptureSession::start(const std::shared_ptr<VeskaAudioSource>& source, VeskaTakeController& controller) {
    stop();
    // stop() has raised the counter too: the first capture gets 2, and a second start() straight
    // after gets 4.
    const std::uint64_t generation = ++generation_;
    running_ = true;
    released_ = false;
    opened_ = true;
    controller_ = &controller;
    // Must precede allow(), or a first chunk could reach a controller that is not yet holding
    // audio for its next take.
    controller.holdAudioForNextTake();
    // Must precede the post: open() gives up when it finds its generation not allowed.
    core_->allow(generation, &controller);
    asio::post(core_->actor.strand(), [core = core_, source, generation] { core->open(source, generation); });
    return generation;
}

bool CaptureSession::release(std::uint64_t generation) {
    if (generation != generation_) {
        return false;
    }
    released_ = true;
    return true;
}

void CaptureSession::stop() {
    ++generation_;
    running_ = false;
    released_ = false;
    controller_ = nullptr;
    // This is what makes the stop immediate; the pump task itself ends later, on the strand.
    core_->forbid();
    // Repeated stops post nothing more, as the first one clears the flag.
    if (std::exchange(opened_, false)) {
        asio::post(core_->actor.strand(), [core = core_] { core->stopPump(); });
    }
}

Awaitable<void> CaptureSession::stopAfterDrain(VeskaClock& clock) {
    if (!running_ || !released_) {
        stop();
        co_return;
    }
    // Copied before the wait because the session may be destroyed during it; members are read
    // again only after `alive` could be locked.
    const std::uint64_t generation = generation_;
    const std::weak_ptr<Alive> alive = alive_;
    const std::shared_ptr<Core> core = core_;
    co_await core->actor.run(Core::drain(core, generation, &clock));
    // If generation 2 was draining and a start() made it 4, calling stop() here would end the
    // newer capture.
    if (alive.lock() && generation == generation_) {
        stop();
    }
}

void CaptureSession::firstChunk(std::uint64_t generation) {
    if (generation == generation_ && onFirstChunk) {
        onFirstChunk();
    }
}

void CaptureSession::sourceEnded(std::uint64_t generation) {
    if (generation != generation_ || !running_) {
        return;
    }
    // The generation and `controller_` stay as they are until the next stop(); only `running_`
    // tells that the source is gone.
    running_ = false;
    VeskaTakeController* controller = controller_;
    if (onSourceEnded && controller != nullptr) {
        Task::spawn(events_, onSourceEnded(*controller));
    }
}

}  // namespace veska
