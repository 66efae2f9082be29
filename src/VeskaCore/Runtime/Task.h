#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "VeskaCore/Runtime/Awaitable.h"
#include "VeskaCore/Runtime/TaskState.h"

namespace veska {

static_assert(std::is_same_v<Awaitable<void>, asio::awaitable<void>>,
              "Awaitable.h must name Asio's default coroutine type");

// A handle to an independent task: a coroutine started on an executor, never inline in the caller.
//
// cancel() is cooperative: it makes the task's cancellable waits (clock sleeps, AsyncStream::next,
// OneShotWaiter::wait, checkCancellation) end, now or at the next one, while an operation already under way
// that is not such a wait (a send, a close, a connect, a store operation) runs to its end. Cancellation is
// sticky and follows the task into the actors it calls.
//
// Handles are shared: copying one refers to the same task, and dropping every handle neither cancels nor
// stops the task (use ScopedTask for that). A body that ends with an exception other than CancelledError is
// reported to the failure reporter; nothing is swallowed silently.
class Task {
public:
    using FailureReporter = std::function<void(std::exception_ptr)>;

    Task() = default;

    static Task spawn(asio::any_io_executor executor, Awaitable<void> body);

    explicit operator bool() const noexcept { return state_ != nullptr; }
    void cancel() const;
    bool isCancelled() const;
    bool isFinished() const;
    // Waits until the body has ended, whatever its outcome. Not cancellable.
    Awaitable<void> completion() const;

    friend bool operator==(const Task&, const Task&) = default;

    // The task the calling coroutine runs in, or null for a coroutine not started by spawn().
    static Awaitable<std::shared_ptr<TaskState>> current();
    static Awaitable<bool> isCurrentCancelled();
    // Throws CancelledError when the calling task was cancelled.
    static Awaitable<void> checkCancellation();

    // Replaces the process-wide reporter of failed task bodies and returns the previous one. The default writes
    // the failure to standard error, and in builds with assertions enabled then aborts.
    static FailureReporter setFailureReporter(FailureReporter reporter);

private:
    explicit Task(std::shared_ptr<TaskState> state) : state_(std::move(state)) {}

    std::shared_ptr<TaskState> state_;
};

}  // namespace veska
