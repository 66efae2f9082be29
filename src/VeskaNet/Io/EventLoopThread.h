#pragma once

#include <memory>
#include <thread>

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace veska {

// One io_context with one thread of its own, running from construction until destruction. Destruction
// stops the loop without waiting: the reaper joins the thread and destroys the context, so it is safe from
// any thread, the loop's own included. Handlers still queued are destroyed, not run.
class EventLoopThread {
public:
    EventLoopThread();
    ~EventLoopThread();
    EventLoopThread(const EventLoopThread&) = delete;
    EventLoopThread& operator=(const EventLoopThread&) = delete;

    asio::any_io_executor executor() const { return context_->get_executor(); }
    bool runningInThisThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    std::unique_ptr<asio::io_context> context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
};

}  // namespace veska
