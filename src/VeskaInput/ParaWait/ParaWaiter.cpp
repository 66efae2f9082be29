#include "VeskaInput/ParaWait/ParaWaiter.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include <asio/this_coro.hpp>

#include "VeskaCore/Runtime/CancelledError.h"
#include "VeskaCore/Runtime/OneShot.h"
#include "VeskaCore/Runtime/Task.h"

namespace veska {
namespace detail {

// Every member is guarded by `mutex`: the take's coordinator delivers on its thread while the insertion waits on
// the accessibility thread. Waking only posts the waiters' resumptions, so it may run under the lock.
struct ParaWaiterState {
    struct Waiting {
        std::int64_t serial = 0;
        OneShotResumer<std::optional<ParaResult>> resumer;
    };

    mutable std::mutex mutex;
    std::int64_t serial = 0;
    bool expected = false;
    std::optional<ParaResult> result;
    std::vector<Waiting> waiters;
    std::vector<Task> timeouts;

    // Resumes (on their own executor, never inline) the callers of one serial, or of every serial.
    void wake(const std::optional<std::int64_t>& onlySerial, const std::optional<ParaResult>& with) {
        std::vector<Waiting> woken;
        auto keep = std::stable_partition(waiters.begin(), waiters.end(), [&](const Waiting& waiting) {
            return onlySerial && waiting.serial != *onlySerial;
        });
        std::move(keep, waiters.end(), std::back_inserter(woken));
        waiters.erase(keep, waiters.end());
        for (Waiting& waiting : woken) {
            waiting.resumer.resume(with);
        }
    }

    void timedOut(std::int64_t timedOutSerial) {
        std::lock_guard lock(mutex);
        wake(timedOutSerial, std::nullopt);
    }
};

}  // namespace detail

namespace para_waiter_detail {

// The timeout of one wait. Holds the waiter weakly: a waiter that is gone has nobody left to wake.
Awaitable<void> timeout(std::weak_ptr<detail::ParaWaiterState> weak, std::int64_t serial, std::uint64_t milliseconds,
                        ParaSleep sleep) {
    try {
        co_await sleep(milliseconds);
    } catch (const CancelledError&) {
        // Only the waiter's destructor cancels a timeout; it has woken everybody already.
        co_return;
    }
    if (auto state = weak.lock()) {
        state->timedOut(serial);
    }
}

}  // namespace para_waiter_detail

ParaWaiter::ParaWaiter() : state_(std::make_shared<detail::ParaWaiterState>()) {}

ParaWaiter::~ParaWaiter() {
    std::vector<Task> timeouts;
    {
        std::lock_guard lock(state_->mutex);
        timeouts = std::move(state_->timeouts);
        state_->wake(std::nullopt, std::nullopt);
    }
    // Outside the lock: a cancellation may run the timeout's canceller at once.
    for (const Task& task : timeouts) {
        task.cancel();
    }
}

void ParaWaiter::reset() {
    std::lock_guard lock(state_->mutex);
    state_->serial += 1;
    state_->expected = false;
    state_->result.reset();
    state_->wake(std::nullopt, std::nullopt);
}

void ParaWaiter::expect() {
    std::lock_guard lock(state_->mutex);
    state_->expected = true;
}

void ParaWaiter::deliver(ParaResult result) {
    std::lock_guard lock(state_->mutex);
    if (!state_->expected || state_->result) {
        return;
    }
    state_->result = std::move(result);
    state_->wake(std::nullopt, state_->result);
}

Awaitable<std::optional<ParaResult>> ParaWaiter::wait(std::uint64_t timeoutMs, ParaSleep sleep) {
    // Only locals are touched after the suspension: the waiter may be destroyed while a caller waits.
    std::shared_ptr<detail::ParaWaiterState> state = state_;
    auto executor = co_await asio::this_coro::executor;
    auto oneShot = makeOneShot<std::optional<ParaResult>>();
    {
        std::lock_guard lock(state->mutex);
        if (!state->expected) {
            co_return std::nullopt;
        }
        if (state->result) {
            co_return state->result;
        }
        if (timeoutMs == 0) {
            co_return std::nullopt;
        }
        const std::int64_t serial = state->serial;
        state->waiters.push_back({serial, std::move(oneShot.second)});
        std::erase_if(state->timeouts, [](const Task& task) { return task.isFinished(); });
        std::weak_ptr<detail::ParaWaiterState> weak = state;
        state->timeouts.push_back(
            Task::spawn(executor, para_waiter_detail::timeout(std::move(weak), serial, timeoutMs, std::move(sleep))));
    }
    state.reset();

    std::optional<std::optional<ParaResult>> outcome = co_await oneShot.first.wait();
    if (!outcome) {
        co_return std::nullopt;
    }
    co_return std::move(*outcome);
}

std::int64_t ParaWaiter::serial() const {
    std::lock_guard lock(state_->mutex);
    return state_->serial;
}

bool ParaWaiter::expected() const {
    std::lock_guard lock(state_->mutex);
    return state_->expected;
}

std::optional<ParaResult> ParaWaiter::result() const {
    std::lock_guard lock(state_->mutex);
    return state_->result;
}

std::size_t ParaWaiter::waiterCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiters.size();
}

}  // namespace veska
