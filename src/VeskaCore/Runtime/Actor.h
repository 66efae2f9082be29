#pragma once

#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/Runtime/TaskExecutor.h"

namespace veska {

// The serial executor of an actor: an object whose state is touched only on its own strand. A class holds
// one as a member, runs every public operation through run() and spawns its child tasks on executor().
//
// Re-entrancy rule: an actor's operations run one at a time, but every co_await inside one is a point where
// other operations and child tasks of the same actor run before it resumes. Work that resumes after an await
// therefore re-reads what it depends on (a generation counter, a scheduled deadline, the current state)
// before it acts, and drops itself when that moved on; it never acts on values read before the await.
class Actor {
public:
    explicit Actor(const asio::any_io_executor& executor) : strand_(asio::make_strand(executor)) {}

    // For spawning child tasks that run isolated on this actor.
    asio::any_io_executor executor() const { return strand_; }
    // The strand itself, for work handed over many times a second: dispatching to it directly skips wrapping
    // it in a type-erased executor (a heap allocation) on every call.
    const asio::strand<asio::any_io_executor>& strand() const { return strand_; }
    bool isCurrent() const { return strand_.running_in_this_thread(); }

    // Runs an operation on the actor and resumes the caller on its own executor afterwards. The operation is
    // an awaitable made by calling a coroutine with by-value parameters (it has not started yet). The caller's
    // task comes along, so its cancellation reaches the operation's cancellable waits. Called from the actor
    // itself, the operation runs inline.
    template <typename T>
    Awaitable<T> run(Awaitable<T> operation) const {
        if (strand_.running_in_this_thread()) {
            co_return co_await std::move(operation);
        }
        const TaskExecutor onActor(strand_, co_await Task::current());
        co_return co_await asio::co_spawn(onActor, std::move(operation), asio::use_awaitable);
    }

private:
    asio::strand<asio::any_io_executor> strand_;
};

}  // namespace veska
