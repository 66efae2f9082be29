/*
 * Keeps virtual time as a number and parks each sleeping coroutine in a map ordered by deadline,
 * then arrival. A sleep adds its resume function to the map. Moving time forward takes out the
 * entries now due and resumes them with true, while cancelling takes out one entry and resumes it
 * with false, which the sleep turns into CancelledError. Whichever side removes an entry under the
 * mutex is the one that resumes it, so no sleeper is resumed twice.
 */
#include "VeskaTesting/VirtualVeskaClock.h"

#include <limits>
#include <vector>

#include "VeskaCore/Runtime/CancelledError.h"
#include "VeskaCore/Runtime/Suspension.h"
#include "VeskaCore/Runtime/Task.h"

namespace veska {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

}  // namespace

std::uint64_t VirtualVeskaClock::nowNanoseconds() const {
    std::lock_guard lock(mutex_);
    return now_;
}

Awaitable<void> VirtualVeskaClock::sleep(std::uint64_t nanoseconds) {
    const auto task = co_await Task::current();
    if (task && task->isCancelled()) {
        throw CancelledError();
    }
    Key key;
    {
        std::lock_guard lock(mutex_);
        // Comparing with the room left avoids wraparound: at now_ = kMax - 5, a sleep of 10 gets
        // deadline kMax. The arrival number keeps keys unique when deadlines are equal.
        key = {nanoseconds > kMax - now_ ? kMax : now_ + nanoseconds, arrivals_++};
        if (key.first <= now_) {
            co_return;
        }
    }
    TaskState::Registration registration;
    auto start = [this, key, &task, &registration](detail::Resumption<bool> resume) {
        {
            std::unique_lock lock(mutex_);
            // Time may have moved since the key was made, when the lock was released; a sleeper
            // stored now would have missed that wake-up.
            if (key.first <= now_) {
                lock.unlock();
                resume(true);
                return;
            }
            sleepers_.emplace(key, std::move(resume));
        }
        // Registered only once the sleeper is in place, so a cancellation either finds it or, having come
        // first, leaves nothing registered and is acted on here.
        if (task) {
            registration = task->onCancel([this, key] { cancelSleeper(key); });
            if (!registration) {
                cancelSleeper(key);
            }
        }
    };
    const bool woke = co_await detail::suspend<bool>(std::move(start));
    registration.reset();
    if (!woke) {
        throw CancelledError();
    }
}

void VirtualVeskaClock::advance(std::uint64_t nanoseconds) {
    std::unique_lock lock(mutex_);
    now_ = nanoseconds > kMax - now_ ? kMax : now_ + nanoseconds;
    wakeDue(lock);
}

bool VirtualVeskaClock::advanceToNextDeadline() {
    std::unique_lock lock(mutex_);
    if (sleepers_.empty()) {
        return false;
    }
    now_ = std::max(now_, sleepers_.begin()->first.first);
    wakeDue(lock);
    return true;
}

std::size_t VirtualVeskaClock::pendingSleepCount() const {
    std::lock_guard lock(mutex_);
    return sleepers_.size();
}

std::optional<std::uint64_t> VirtualVeskaClock::nextDeadline() const {
    std::lock_guard lock(mutex_);
    if (sleepers_.empty()) {
        return std::nullopt;
    }
    return sleepers_.begin()->first.first;
}

// Expects the lock held and releases it before resuming, so callers must not touch guarded state
// afterwards.
void VirtualVeskaClock::wakeDue(std::unique_lock<std::mutex>& lock) {
    std::vector<std::function<void(bool)>> due;
    while (!sleepers_.empty() && sleepers_.begin()->first.first <= now_) {
        due.push_back(std::move(sleepers_.begin()->second));
        sleepers_.erase(sleepers_.begin());
    }
    lock.unlock();
    for (auto& resume : due) {
        resume(true);
    }
}

void VirtualVeskaClock::cancelSleeper(Key key) {
    std::unique_lock lock(mutex_);
    const auto found = sleepers_.find(key);
    // Already woken by time, so the cancellation has nothing to end.
    if (found == sleepers_.end()) {
        return;
    }
    auto resume = std::move(found->second);
    sleepers_.erase(found);
    lock.unlock();
    resume(false);
}

}  // namespace veska
