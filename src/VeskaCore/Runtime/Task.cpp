/*
 * Starts coroutines as independent tasks and lets running code find the task it belongs to.
 * spawn() ties a fresh TaskState to the target executor through a TaskExecutor, posts the launch
 * and returns a Task sharing that state. Inside the coroutine, current() recovers the state from
 * the executor, and the cancellation checks build on it. Failures of bodies go to one process-wide
 * reporter guarded by a mutex.
 */
#include "VeskaCore/Runtime/Task.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <typeinfo>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>

#include "VeskaCore/Runtime/CancelledError.h"
#include "VeskaCore/Runtime/TaskExecutor.h"

namespace veska {

namespace {

void defaultReporter(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "veska: task failed: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "veska: task failed with a non-standard exception\n");
    }
#ifndef NDEBUG
    std::abort();
#endif
}

// A function-local static is built on first use, so the reporter can be reached even while other
// translation units initialise their globals.
std::mutex& reporterMutex() {
    static std::mutex mutex;
    return mutex;
}

Task::FailureReporter& reporterSlot() {
    static Task::FailureReporter reporter = defaultReporter;
    return reporter;
}

void reportFailure(std::exception_ptr failure) {
    Task::FailureReporter reporter;
    {
        // The reporter is copied under the lock and called after it is released, so a reporter may
        // itself call setFailureReporter() without deadlocking on this mutex.
        std::lock_guard lock(reporterMutex());
        reporter = reporterSlot();
    }
    reporter(std::move(failure));
}

// Asio's target<T>() casts whatever the executor holds without checking its type, so the type is checked here.
const TaskExecutor* asTaskExecutor(const asio::any_io_executor& executor) {
    return executor.target_type() == typeid(TaskExecutor) ? executor.target<TaskExecutor>() : nullptr;
}

// Both parameters are taken by value, so the coroutine frame owns the state and the body across
// suspensions.
Awaitable<void> runBody(std::shared_ptr<TaskState> state, Awaitable<void> body) {
    try {
        co_await std::move(body);
    } catch (const CancelledError&) {
        // A cancelled task ends this way by design.
    } catch (...) {
        reportFailure(std::current_exception());
    }
    state->markFinished();
}

}  // namespace

Task Task::spawn(asio::any_io_executor executor, Awaitable<void> body) {
    // Spawning from within a task passes in that task's own wrapper. Unwrapping it keeps the
    // wrappers from nesting and the new task from holding its parent's state.
    if (const auto* outer = asTaskExecutor(executor)) {
        // Copied out first: assigning from inside the executor's own target would destroy it mid-copy.
        asio::any_io_executor inner = outer->inner();
        executor = std::move(inner);
    }
    auto state = std::make_shared<TaskState>();
    TaskExecutor taskExecutor(executor, state);
    // Posted so the body never starts inside the caller, even when the caller runs on the same executor.
    asio::post(executor, [taskExecutor, state, body = std::move(body)]() mutable {
        // Running on taskExecutor is what lets current() find the state. The completion handler
        // ignores its argument because runBody has already dealt with the body's exception.
        asio::co_spawn(taskExecutor, runBody(state, std::move(body)), [](std::exception_ptr) {});
    });
    return Task(std::move(state));
}

void Task::cancel() const {
    if (state_) {
        state_->cancel();
    }
}

bool Task::isCancelled() const { return state_ && state_->isCancelled(); }

bool Task::isFinished() const { return state_ && state_->isFinished(); }

Awaitable<void> Task::completion() const {
    if (state_) {
        co_await state_->completion();
    }
}

Awaitable<std::shared_ptr<TaskState>> Task::current() {
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    if (const auto* task = asTaskExecutor(executor)) {
        co_return task->state();
    }
    co_return nullptr;
}

Awaitable<bool> Task::isCurrentCancelled() {
    const auto state = co_await current();
    co_return state && state->isCancelled();
}

Awaitable<void> Task::checkCancellation() {
    const bool cancelled = co_await isCurrentCancelled();
    if (cancelled) {
        throw CancelledError();
    }
}

Task::FailureReporter Task::setFailureReporter(FailureReporter reporter) {
    std::lock_guard lock(reporterMutex());
    return std::exchange(reporterSlot(), std::move(reporter));
}

}  // namespace veska
