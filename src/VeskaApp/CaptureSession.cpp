/*
 * Pumps one take's audio from a source's stream to a take controller. start() spawns pump(), which
 * keeps chunks in held_ until release() sets released_, then submits them in order. generation_
 * ties the pieces together: each task carries the number it began with and gives up once the
 * member has moved on. stopAfterDrain() waits for the pump to finish the stream, with a timer task
 * as its upper limit.
 */
#include "CaptureSession.h"

#include <utility>

#include <asio/awaitable.hpp>

#include "VeskaCore/Controller/VeskaTakeController.h"
#include "VeskaCore/Transport/VeskaClock.h"

namespace veska {

CaptureSession::CaptureSession(asio::any_io_executor executor) : executor_(std::move(executor)) {}

CaptureSession::~CaptureSession() {
    if (task_) {
        task_->cancel();
    }
    if (drainTimer_) {
        drainTimer_->cancel();
    }
}

std::uint64_t CaptureSession::start(const std::shared_ptr<VeskaAudioSource>& source, VeskaTakeController& controller) {
    stop();
    released_ = false;
    // stop() has already raised the number once, so a restart moves it by two: capture 4 is
    // followed by capture 6.
    const std::uint64_t generation = ++generation_;
    source_ = source;
    auto frames = std::make_shared<AsyncStream<std::vector<std::int16_t>>>(source->frames());
    task_ = Task::spawn(executor_, pump(source, std::move(frames), &controller, alive_, generation));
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
    if (task_) {
        task_->cancel();
        task_.reset();
    }
    if (drainTimer_) {
        drainTimer_->cancel();
        drainTimer_.reset();
    }
    // Outdates the old pump and timer even if they resume after their cancel.
    ++generation_;
    held_.clear();
    source_.reset();
    draining_ = false;
}

Awaitable<void> CaptureSession::stopAfterDrain(VeskaClock& clock) {
    if (!task_ || !released_ || !source_) {
        stop();
        co_return;
    }
    const std::uint64_t generation = generation_;
    // A second stop while a drain runs waits for the same end instead of cutting it short.
    if (!draining_) {
        if (!source_->drain()) {
            stop();
            co_return;
        }
        draining_ = true;
        drainTimer_ = Task::spawn(executor_, stopWhenDrainOverdue(&clock, alive_, generation));
    }
    // Copied because stop() may empty task_ during the wait.
    const Task pumping = *task_;
    std::weak_ptr<Alive> alive = alive_;
    co_await pumping.completion();
    // A start() during the wait owns the session now, and stopping here would end its capture.
    if (alive.lock() && generation == generation_) {
        stop();
    }
}

Awaitable<void> CaptureSession::stopWhenDrainOverdue(VeskaClock* clock, std::weak_ptr<Alive> alive,
                                                     std::uint64_t generation) {
    // sleep() takes nanoseconds: 150 ms becomes 150,000,000.
    co_await clock->sleep(drainLimitMs * 1'000'000);
    if (alive.lock() && generation == generation_) {
        stop();
    }
}

Awaitable<void> CaptureSession::pump(std::shared_ptr<VeskaAudioSource> source,
                                     std::shared_ptr<AsyncStream<std::vector<std::int16_t>>> frames,
                                     VeskaTakeController* controller, std::weak_ptr<Alive> alive,
                                     std::uint64_t generation) {
    const std::shared_ptr<VeskaAudioSource> keepSource = std::move(source);
    bool heardFirstChunk = false;
    for (;;) {
        std::optional<std::vector<std::int16_t>> chunk = co_await frames->next();
        if (!chunk) {
            break;
        }
        // The alive check comes first, since generation_ belongs to a session that may be gone.
        if (!alive.lock() || generation != generation_) {
            co_return;
        }
        if (!heardFirstChunk) {
            heardFirstChunk = true;
            if (onFirstChunk) {
                onFirstChunk();
            }
        }
        if (!released_) {
            held_.push_back(std::move(*chunk));
            continue;
        }
        // With chunks 1 and 2 held and 3 just read, the controller gets 1, 2, 3.
        std::vector<std::vector<std::int16_t>> pending = std::move(held_);
        held_.clear();
        pending.push_back(std::move(*chunk));
        for (auto& samples : pending) {
            controller->submitAudio(std::move(samples));
        }
    }
    const bool cancelled = co_await Task::isCurrentCancelled();
    if (cancelled || !alive.lock() || generation != generation_ || draining_) {
        co_return;
    }
    // Makes running() false before the callback is awaited.
    task_.reset();
    if (onSourceEnded) {
        co_await onSourceEnded(*controller);
    }
}

}  // namespace veska
