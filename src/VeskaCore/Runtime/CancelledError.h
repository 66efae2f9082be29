#pragma once

#include <exception>

namespace veska {

// Thrown by a cancellable wait (a sleep, a one-shot waiter, Task::checkCancellation) when the task that
// awaits it was cancelled. A task whose body ends with it counts as cancelled, not as failed.
class CancelledError : public std::exception {
public:
    const char* what() const noexcept override { return "task cancelled"; }
};

}  // namespace veska
