#pragma once

#include <utility>

#include "VeskaCore/Runtime/Task.h"

namespace veska {

// Owns a task and cancels it when dropped or replaced: for tasks whose life must not outlast their owner.
class ScopedTask {
public:
    ScopedTask() = default;
    explicit ScopedTask(Task task) : task_(std::move(task)) {}
    ScopedTask(ScopedTask&& other) noexcept : task_(std::exchange(other.task_, Task())) {}
    ScopedTask& operator=(ScopedTask&& other) noexcept {
        if (this != &other) {
            task_.cancel();
            task_ = std::exchange(other.task_, Task());
        }
        return *this;
    }
    ScopedTask(const ScopedTask&) = delete;
    ScopedTask& operator=(const ScopedTask&) = delete;
    ~ScopedTask() { task_.cancel(); }

    const Task& task() const noexcept { return task_; }
    // Gives the task up without cancelling it.
    Task release() noexcept { return std::exchange(task_, Task()); }

private:
    Task task_;
};

}  // namespace veska
