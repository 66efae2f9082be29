#include "VeskaCore/Transport/SerialSender.h"

#include <exception>
#include <memory>

namespace veska {

namespace {

// The operation's outcome travels beside the task, so the task itself never fails and its end is all a
// successor waits for.
Awaitable<void> runAfter(Task predecessor, SerialSender::Operation operation,
                         std::shared_ptr<std::exception_ptr> failure) {
    co_await predecessor.completion();
    try {
        co_await operation();
    } catch (...) {
        *failure = std::current_exception();
    }
}

}  // namespace

Awaitable<void> SerialSender::run(Operation operation) {
    auto failure = std::make_shared<std::exception_ptr>();
    Task task;
    {
        std::lock_guard guard(lock_);
        task = Task::spawn(executor_, runAfter(tail_, std::move(operation), failure));
        tail_ = task;
    }
    co_await task.completion();
    if (*failure) {
        std::rethrow_exception(*failure);
    }
}

}  // namespace veska
