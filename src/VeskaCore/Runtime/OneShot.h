#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>

#include "VeskaCore/Runtime/CancelledError.h"
#include "VeskaCore/Runtime/Suspension.h"
#include "VeskaCore/Runtime/Task.h"

namespace veska {

namespace detail {

template <typename T>
class OneShotState {
public:
    // Outer nullopt: the wait was cancelled. Inner nullopt: the resumer was dropped unused.
    using Outcome = std::optional<std::optional<T>>;

    void complete(std::optional<T> value) {
        std::unique_lock lock(mutex_);
        if (completed_) {
            return;
        }
        completed_ = true;
        if (waiter_) {
            auto resume = std::move(*waiter_);
            waiter_.reset();
            lock.unlock();
            resume(Outcome(std::move(value)));
            return;
        }
        value_ = std::move(value);
    }

    void cancelWait() {
        std::unique_lock lock(mutex_);
        if (!waiter_) {
            cancelled_ = true;
            return;
        }
        auto resume = std::move(*waiter_);
        waiter_.reset();
        cancelled_ = true;
        lock.unlock();
        resume(std::nullopt);
    }

    Awaitable<std::optional<T>> wait(std::shared_ptr<OneShotState> self) {
        const auto task = co_await Task::current();
        if (task && task->isCancelled()) {
            throw CancelledError();
        }
        {
            std::lock_guard lock(mutex_);
            if (waited_) {
                throw std::logic_error("OneShotWaiter::wait called twice");
            }
            waited_ = true;
        }
        TaskState::Registration registration;
        if (task) {
            registration = task->onCancel([self] { self->cancelWait(); });
            if (task->isCancelled()) {
                cancelWait();
            }
        }
        auto start = [self](Resumption<Outcome> resume) {
            std::unique_lock lock(self->mutex_);
            if (self->cancelled_) {
                lock.unlock();
                resume(std::nullopt);
            } else if (self->completed_) {
                Outcome ready(std::move(self->value_));
                lock.unlock();
                resume(std::move(ready));
            } else {
                self->waiter_ = std::move(resume);
            }
        };
        Outcome outcome = co_await detail::suspend<Outcome>(std::move(start));
        registration.reset();
        if (!outcome) {
            throw CancelledError();
        }
        co_return std::move(*outcome);
    }

private:
    std::mutex mutex_;
    bool completed_ = false;
    bool cancelled_ = false;
    bool waited_ = false;
    std::optional<T> value_;
    std::optional<Resumption<Outcome>> waiter_;
};

}  // namespace detail

template <typename T>
class OneShotWaiter;
template <typename T>
class OneShotResumer;

// A continuation resumed at most once: the waiter suspends until the resumer hands it a value. Dropping the
// resumer unused resumes the waiter with nullopt, so a wait never hangs on a resumer that is gone.
template <typename T = std::monostate>
std::pair<OneShotWaiter<T>, OneShotResumer<T>> makeOneShot();

// The waiting side. wait() may be awaited once; it gives the value, nullopt when the resumer was dropped, and
// throws CancelledError when the waiting task is cancelled (before or during the wait). Waiting may start
// before or after the resumption.
template <typename T>
class OneShotWaiter {
public:
    OneShotWaiter() = default;
    Awaitable<std::optional<T>> wait() {
        auto state = state_;
        if (!state) {
            co_return std::nullopt;
        }
        co_return co_await state->wait(state);
    }

private:
    template <typename U>
    friend std::pair<OneShotWaiter<U>, OneShotResumer<U>> makeOneShot();
    explicit OneShotWaiter(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}

    std::shared_ptr<detail::OneShotState<T>> state_;
};

// The resuming side: move-only, callable from any thread; only the first resume() counts.
template <typename T>
class OneShotResumer {
public:
    OneShotResumer() = default;
    OneShotResumer(OneShotResumer&& other) noexcept = default;
    OneShotResumer& operator=(OneShotResumer&& other) noexcept {
        if (this != &other) {
            drop();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    OneShotResumer(const OneShotResumer&) = delete;
    OneShotResumer& operator=(const OneShotResumer&) = delete;
    ~OneShotResumer() { drop(); }

    void resume(T value = T()) {
        if (auto state = std::move(state_)) {
            state->complete(std::move(value));
        }
    }

private:
    template <typename U>
    friend std::pair<OneShotWaiter<U>, OneShotResumer<U>> makeOneShot();
    explicit OneShotResumer(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}

    void drop() {
        if (auto state = std::move(state_)) {
            state->complete(std::nullopt);
        }
    }

    std::shared_ptr<detail::OneShotState<T>> state_;
};

template <typename T>
std::pair<OneShotWaiter<T>, OneShotResumer<T>> makeOneShot() {
    auto state = std::make_shared<detail::OneShotState<T>>();
    return {OneShotWaiter<T>(state), OneShotResumer<T>(state)};
}

}  // namespace veska
