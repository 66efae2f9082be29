#pragma once

#include <memory>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/execution/blocking.hpp>
#include <asio/execution/context.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/execution/relationship.hpp>
#include <asio/prefer.hpp>
#include <asio/query.hpp>
#include <asio/require.hpp>

#include "VeskaCore/Runtime/TaskState.h"

namespace veska {

// The executor every task's coroutine runs on: it forwards all work to the executor the task was spawned on
// (an io_context, an actor's strand, the main executor) and carries the task's state, so a cancellable wait
// anywhere in the task's call chain finds the task it belongs to (Task::current()). Hopping onto an actor keeps
// the caller's state, as a task's identity survives a call into an actor.
class TaskExecutor {
public:
    TaskExecutor(asio::any_io_executor inner, std::shared_ptr<TaskState> state)
        : inner_(std::move(inner)), state_(std::move(state)) {}

    const asio::any_io_executor& inner() const noexcept { return inner_; }
    const std::shared_ptr<TaskState>& state() const noexcept { return state_; }

    asio::execution_context& query(asio::execution::context_t) const noexcept {
        return asio::query(inner_, asio::execution::context);
    }

    TaskExecutor require(asio::execution::blocking_t::never_t) const {
        return {asio::require(inner_, asio::execution::blocking.never), state_};
    }
    TaskExecutor prefer(asio::execution::blocking_t::possibly_t) const {
        return {asio::prefer(inner_, asio::execution::blocking.possibly), state_};
    }
    TaskExecutor prefer(asio::execution::outstanding_work_t::tracked_t) const {
        return {asio::prefer(inner_, asio::execution::outstanding_work.tracked), state_};
    }
    TaskExecutor prefer(asio::execution::outstanding_work_t::untracked_t) const {
        return {asio::prefer(inner_, asio::execution::outstanding_work.untracked), state_};
    }
    TaskExecutor prefer(asio::execution::relationship_t::fork_t) const {
        return {asio::prefer(inner_, asio::execution::relationship.fork), state_};
    }
    TaskExecutor prefer(asio::execution::relationship_t::continuation_t) const {
        return {asio::prefer(inner_, asio::execution::relationship.continuation), state_};
    }

    template <typename Function>
    void execute(Function&& function) const {
        inner_.execute(std::forward<Function>(function));
    }

    friend bool operator==(const TaskExecutor& a, const TaskExecutor& b) noexcept {
        return a.inner_ == b.inner_ && a.state_ == b.state_;
    }
    friend bool operator!=(const TaskExecutor& a, const TaskExecutor& b) noexcept { return !(a == b); }

private:
    asio::any_io_executor inner_;
    std::shared_ptr<TaskState> state_;
};

}  // namespace veska
