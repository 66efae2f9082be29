/*
 * Implements the cancellation and completion bookkeeping of a task, with one mutex guarding the
 * flags and both callback lists. cancel() and markFinished() set their flag and take the callbacks
 * under the lock, then run them after releasing it.
 */
#include "VeskaCore/Runtime/TaskState.h"

#include <algorithm>

#include "VeskaCore/Runtime/Suspension.h"

namespace veska {

TaskState::Registration& TaskState::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        // The registration held so far is withdrawn before the new one is taken over, or its
        // canceller would stay listed with no owner.
        reset();
        state_ = std::move(other.state_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void TaskState::Registration::reset() {
    if (state_ && id_ != 0) {
        std::lock_guard lock(state_->mutex_);
        auto& list = state_->cancellers_;
        // When cancel() has already swapped the list away, no id matches and nothing is erased.
        list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& entry) { return entry.first == id_; }),
                   list.end());
    }
    state_.reset();
    id_ = 0;
}

void TaskState::cancel() {
    std::vector<std::pair<std::uint64_t, Canceller>> toRun;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) {
            return;
        }
        cancelled_ = true;
        // Taking the whole list gives each canceller a single run, and running them unlocked lets
        // one reset its Registration, which locks this same mutex.
        toRun.swap(cancellers_);
    }
    for (auto& entry : toRun) {
        entry.second();
    }
}

bool TaskState::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

TaskState::Registration TaskState::onCancel(Canceller canceller) {
    std::lock_guard lock(mutex_);
    if (cancelled_) {
        return {};
    }
    const std::uint64_t id = nextId_++;
    cancellers_.emplace_back(id, std::move(canceller));
    return Registration(shared_from_this(), id);
}

void TaskState::markFinished() {
    std::vector<std::function<void(bool)>> waiters;
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
        waiters.swap(finishWaiters_);
        // A finished task has no wait left to end.
        cancellers_.clear();
    }
    for (auto& resume : waiters) {
        resume(true);
    }
}

bool TaskState::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

Awaitable<void> TaskState::completion() {
    auto self = shared_from_this();
    auto start = [self](detail::Resumption<bool> resume) {
        // The check and the push share one lock, so markFinished() cannot slip between them and
        // leave the waiter unresumed.
        std::unique_lock lock(self->mutex_);
        if (self->finished_) {
            lock.unlock();
            resume(true);
            return;
        }
        self->finishWaiters_.push_back(std::move(resume));
    };
    (void)co_await detail::suspend<bool>(std::move(start));
}

}  // namespace veska
