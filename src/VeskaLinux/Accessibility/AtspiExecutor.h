#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include <asio/execution/blocking.hpp>
#include <asio/execution/context.hpp>
#include <asio/execution_context.hpp>

#include "VeskaLinux/Accessibility/AtspiThread.h"

namespace veska {

// An Asio executor whose work runs on the accessibility thread (AtspiThread), in the order it was submitted and
// never inside the submitting call. A coroutine that runs on it calls the accessibility layer without leaving
// the thread: each AtspiThread::call runs inline there, so a task of several bus calls waits for no other
// thread's time slice between them. I/O objects made with it (timers) belong to `context`, whose own thread runs
// them; their completions come back here. Copies are cheap handles; the thread lives as long as the process.
class AtspiExecutor {
public:
    AtspiExecutor(AtspiThread& thread, asio::execution_context& context) : thread_(&thread), context_(&context) {}

    asio::execution_context& query(asio::execution::context_t) const noexcept { return *context_; }
    static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
        return asio::execution::blocking.never;
    }
    AtspiExecutor require(asio::execution::blocking_t::never_t) const { return *this; }

    template <typename Function>
    void execute(Function&& function) const {
        // The thread's queue holds copyable work; Asio's handlers are move-only.
        auto boxed = std::make_shared<std::decay_t<Function>>(std::forward<Function>(function));
        thread_->post([boxed] { (*boxed)(); });
    }

    friend bool operator==(const AtspiExecutor& a, const AtspiExecutor& b) noexcept {
        return a.thread_ == b.thread_ && a.context_ == b.context_;
    }
    friend bool operator!=(const AtspiExecutor& a, const AtspiExecutor& b) noexcept { return !(a == b); }

private:
    AtspiThread* thread_;
    asio::execution_context* context_;
};

}  // namespace veska
