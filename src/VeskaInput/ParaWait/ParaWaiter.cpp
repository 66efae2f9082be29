#include "VeskaInput/ParaWait/ParaWaiter.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <asio/this_coro.hpp>

#include "VeskaCore/Runtime/CancelledError.h"
#include "VeskaCore/Runtime/OneShot.h"
#include "VeskaCore/Runtime/Task.h"

namespace veska {
namespace detail {

struct ParaWaiterState {
    struct Waiting {
        std::int64_t serial = 0;
        OneShotResumer<std::optional<ParaResult>> resumer;
    };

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

    void timedOut(std::int64_t timedOutSerial) { wake(timedOutSerial, std::nullopt); }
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
    for (const Task& task : state_->timeouts) {
        task.cancel();
    }
    state_->wake(std::nullopt, std::nullopt);
}

void ParaWaiter::reset() {
    state_->serial += 1;
    state_->expected = false;
    state_->result.reset();
    state_->wake(std::nullopt, std::nullopt);
}

void ParaWaiter::expect() { state_->expected = true; }

void ParaWaiter::deliver(ParaResult result) {
    if (!state_->expected || state_->result) {
        return;
    }
    state_->result = std::move(result);
    state_->wake(std::nullopt, state_->result);
}

Awaitable<std::optional<ParaResult>> ParaWaiter::wait(std::uint64_t timeoutMs, ParaSleep sleep) {
    // Only locals are touched after the suspension: the waiter may be destroyed while a caller waits.
    std::shared_ptr<detail::ParaWaiterState> state = state_;
    if (!state->expected) {
        co_return std::nullopt;
    }
    if (state->result) {
        co_return state->result;
    }
    if (timeoutMs == 0) {
        co_return std::nullopt;
    }
    auto oneShot = makeOneShot<std::optional<ParaResult>>();
    const std::int64_t serial = state->serial;
    state->waiters.push_back({serial, std::move(oneShot.second)});

    auto executor = co_await asio::this_coro::executor;
    std::erase_if(state->timeouts, [](const Task& task) { return task.isFinished(); });
    std::weak_ptr<detail::ParaWaiterState> weak = state;
    state->timeouts.push_back(
        Task::spawn(executor, para_waiter_detail::timeout(std::move(weak), serial, timeoutMs, std::move(sleep))));
    state.reset();

    std::optional<std::optional<ParaResult>> outcome = co_await oneShot.first.wait();
    if (!outcome) {
        co_return std::nullopt;
    }
    co_return std::move(*outcome);
}

std::int64_t ParaWaiter::serial() const { return state_->serial; }

bool ParaWaiter::expected() const { return state_->expected; }

const std::optional<ParaResult>& ParaWaiter::result() const { return state_->result; }

std::size_t ParaWaiter::waiterCount() const { return state_->waiters.size(); }

}  // namespace veska
