#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "VeskaCore/Runtime/Suspension.h"
#include "VeskaCore/Runtime/Task.h"

namespace veska {

// Why a stream ended: its producer finished (or every producer handle is gone), or its consumer was cancelled
// or dropped.
enum class StreamTermination : std::uint8_t { finished, cancelled };

namespace detail {

template <typename T>
class AsyncStreamState {
public:
    using Outcome = std::optional<T>;

    bool yield(T value) {
        std::unique_lock lock(mutex_);
        if (finished_ || terminated_) {
            return false;
        }
        if (waiter_) {
            auto resume = std::move(*waiter_);
            waiter_.reset();
            lock.unlock();
            resume(Outcome(std::move(value)));
            return true;
        }
        buffer_.push_back(std::move(value));
        return true;
    }

    void finish() {
        std::unique_lock lock(mutex_);
        if (finished_ || terminated_) {
            return;
        }
        finished_ = true;
        end(lock, StreamTermination::finished);
    }

    // Ends the stream for good: buffered elements are dropped and later yields refused.
    void terminate() {
        std::unique_lock lock(mutex_);
        if (terminated_) {
            return;
        }
        terminated_ = true;
        std::deque<T> dropped;
        dropped.swap(buffer_);
        if (termination_) {
            lock.unlock();
            return;
        }
        end(lock, StreamTermination::cancelled);
    }

    std::optional<T> tryNext() {
        std::lock_guard lock(mutex_);
        if (terminated_ || activeTicket_ != 0 || buffer_.empty()) {
            return std::nullopt;
        }
        std::optional<T> first(std::move(buffer_.front()));
        buffer_.pop_front();
        return first;
    }

    void setOnTermination(std::function<void(StreamTermination)> handler) {
        std::unique_lock lock(mutex_);
        if (termination_) {
            const StreamTermination reason = *termination_;
            lock.unlock();
            if (handler) {
                handler(reason);
            }
            return;
        }
        onTermination_ = std::move(handler);
    }

    Awaitable<Outcome> next(std::shared_ptr<AsyncStreamState> self) {
        const auto task = co_await Task::current();
        if (task && task->isCancelled()) {
            terminate();
            co_return std::nullopt;
        }
        std::uint64_t ticket = 0;
        {
            std::lock_guard lock(mutex_);
            if (activeTicket_ != 0) {
                throw std::logic_error("AsyncStream::next awaited by two consumers at once");
            }
            ticket = ++lastTicket_;
            activeTicket_ = ticket;
        }
        TaskState::Registration registration;
        if (task) {
            registration = task->onCancel([self, ticket] { self->cancelWait(ticket); });
            if (task->isCancelled()) {
                terminate();
            }
        }
        auto start = [self](Resumption<Outcome> resume) {
            std::unique_lock lock(self->mutex_);
            if (!self->buffer_.empty()) {
                Outcome first(std::move(self->buffer_.front()));
                self->buffer_.pop_front();
                lock.unlock();
                resume(std::move(first));
            } else if (self->finished_ || self->terminated_) {
                lock.unlock();
                resume(std::nullopt);
            } else {
                self->waiter_ = std::move(resume);
            }
        };
        Outcome outcome = co_await detail::suspend<Outcome>(std::move(start));
        registration.reset();
        {
            std::lock_guard lock(mutex_);
            activeTicket_ = 0;
        }
        co_return outcome;
    }

private:
    void cancelWait(std::uint64_t ticket) {
        {
            std::lock_guard lock(mutex_);
            if (activeTicket_ != ticket) {
                return;
            }
        }
        terminate();
    }

    // Called with the lock held; releases it before running anything outside.
    void end(std::unique_lock<std::mutex>& lock, StreamTermination reason) {
        termination_ = reason;
        std::optional<Resumption<Outcome>> waiter;
        if (buffer_.empty() || terminated_) {
            waiter.swap(waiter_);
        }
        auto handler = std::move(onTermination_);
        onTermination_ = nullptr;
        lock.unlock();
        if (waiter) {
            (*waiter)(std::nullopt);
        }
        if (handler) {
            handler(reason);
        }
    }

    std::mutex mutex_;
    std::deque<T> buffer_;
    bool finished_ = false;
    bool terminated_ = false;
    std::optional<StreamTermination> termination_;
    std::function<void(StreamTermination)> onTermination_;
    std::optional<Resumption<Outcome>> waiter_;
    std::uint64_t lastTicket_ = 0;
    std::uint64_t activeTicket_ = 0;
};

// Finishes the stream when the last producer handle goes away, so a consumer never waits on a stream that
// nothing can feed any more.
template <typename T>
struct AsyncStreamProducer {
    explicit AsyncStreamProducer(std::shared_ptr<AsyncStreamState<T>> s) : state(std::move(s)) {}
    AsyncStreamProducer(const AsyncStreamProducer&) = delete;
    AsyncStreamProducer& operator=(const AsyncStreamProducer&) = delete;
    ~AsyncStreamProducer() { state->finish(); }

    std::shared_ptr<AsyncStreamState<T>> state;
};

}  // namespace detail

// An unbounded, single-consumer asynchronous stream.
//
// - Producers (Continuation handles, copyable) yield from any thread; yield never blocks.
// - Elements buffered before finish() are still delivered; after them next() gives nullopt for good. Yields
//   after the end are refused (yield returns false).
// - A consumer whose task is cancelled, while waiting in next() or before calling it, ends the stream for good:
//   that next() and every later one give nullopt, buffered elements are dropped and later yields refused.
//   Dropping the AsyncStream object does the same.
// - The termination handler runs exactly once, on the thread that ended the stream: at finish() (or when the
//   last producer handle is dropped) with `finished`, at the consumer's cancellation or drop with `cancelled`.
//   A handler set after the end runs at once.
// - Only one next() may be pending at a time; a second concurrent one throws std::logic_error.
template <typename T>
class AsyncStream {
public:
    class Continuation {
    public:
        Continuation() = default;

        // Returns false when the stream has ended and the value was dropped.
        bool yield(T value) const { return producer_ && producer_->state->yield(std::move(value)); }
        void finish() const {
            if (producer_) {
                producer_->state->finish();
            }
        }
        void setOnTermination(std::function<void(StreamTermination)> handler) const {
            if (producer_) {
                producer_->state->setOnTermination(std::move(handler));
            }
        }

    private:
        friend class AsyncStream;
        explicit Continuation(std::shared_ptr<detail::AsyncStreamState<T>> state)
            : producer_(std::make_shared<detail::AsyncStreamProducer<T>>(std::move(state))) {}

        std::shared_ptr<detail::AsyncStreamProducer<T>> producer_;
    };

    static std::pair<AsyncStream, Continuation> makeStream() {
        auto state = std::make_shared<detail::AsyncStreamState<T>>();
        return {AsyncStream(state), Continuation(state)};
    }

    AsyncStream(AsyncStream&& other) noexcept = default;
    AsyncStream& operator=(AsyncStream&& other) noexcept {
        if (this != &other) {
            if (state_) {
                state_->terminate();
            }
            state_ = std::move(other.state_);
        }
        return *this;
    }
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;
    ~AsyncStream() {
        if (state_) {
            state_->terminate();
        }
    }

    // The next element, or nullopt once the stream has ended. Never throws CancelledError: cancellation ends
    // the stream instead (see above).
    Awaitable<std::optional<T>> next() {
        auto state = state_;
        if (!state) {
            co_return std::nullopt;
        }
        co_return co_await state->next(state);
    }

    // The next element already buffered, without waiting and without a turn of the executor; nullopt when none
    // is buffered, when the stream was ended by its consumer, or while a next() is pending (elements stay in
    // order for it). For a consumer that handles at once what arrived together. Never throws.
    std::optional<T> tryNext() { return state_ ? state_->tryNext() : std::nullopt; }

private:
    explicit AsyncStream(std::shared_ptr<detail::AsyncStreamState<T>> state) : state_(std::move(state)) {}

    std::shared_ptr<detail::AsyncStreamState<T>> state_;
};

}  // namespace veska
