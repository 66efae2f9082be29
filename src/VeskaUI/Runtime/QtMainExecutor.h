#pragma once

#include <memory>
#include <utility>

#include <asio/execution/blocking.hpp>
#include <asio/execution/context.hpp>
#include <asio/execution_context.hpp>

#include "VeskaUI/Runtime/QtMainQueue.h"

namespace veska {

// The "main actor": an Asio executor whose work runs on the Qt GUI thread, in the order it was submitted and
// always later, from Qt's event loop, never inside the submitting call. Convertible to asio::any_io_executor,
// so tasks and coroutines run on it (Task::spawn(loop.executor(), ...)). I/O objects made with it (timers,
// sockets) belong to the I/O context the loop names as its execution context; their completions resume the
// coroutine here. Copies are cheap handles; work submitted after the QtMainLoop is gone is dropped.
class QtMainExecutor {
public:
    QtMainExecutor(std::shared_ptr<QtMainQueue> queue, asio::execution_context* context)
        : queue_(std::move(queue)), context_(context) {}

    asio::execution_context& query(asio::execution::context_t) const noexcept { return *context_; }
    static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
        return asio::execution::blocking.never;
    }
    QtMainExecutor require(asio::execution::blocking_t::never_t) const { return *this; }

    template <typename Function>
    void execute(Function&& function) const {
        queue_->push(QtMainQueue::Work(std::forward<Function>(function)));
    }

    friend bool operator==(const QtMainExecutor& a, const QtMainExecutor& b) noexcept { return a.queue_ == b.queue_; }
    friend bool operator!=(const QtMainExecutor& a, const QtMainExecutor& b) noexcept { return !(a == b); }

private:
    std::shared_ptr<QtMainQueue> queue_;
    asio::execution_context* context_;
};

}  // namespace veska
