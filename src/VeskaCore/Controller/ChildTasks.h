#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <asio/any_io_executor.hpp>

#include "VeskaCore/Runtime/Awaitable.h"
#include "VeskaCore/Runtime/Task.h"

namespace veska {

// The controller's child tasks, one slot per kind. A task that leaves its slot (replaced, cancelled or
// released because it is finishing its own work) is still tracked until it ends, so endAll() waits for every
// task ever started. After closeAndCancel() nothing new starts. Lives on the controller's strand.
class ChildTasks {
public:
    enum class Slot : std::uint8_t { reader, pump, deadlineTimer, retryTimer, busyCloseTimer, audioEffects };

    // Cancels the slot's task, then starts `body` in it; does nothing once closed.
    void start(Slot slot, const asio::any_io_executor& executor, Awaitable<void> body);
    // Cancels the slot's task.
    void cancel(Slot slot);
    // Empties the slot without cancelling: the task is finishing work that must not be cut short.
    void release(Slot slot);

    bool closed() const { return closed_; }
    // Refuses new tasks and cancels every task still running.
    void closeAndCancel();
    // Waits until every task started has ended. Not cancellable.
    Awaitable<void> awaitAll();

private:
    static constexpr std::size_t kSlots = 6;

    Task& at(Slot slot) { return slots_[static_cast<std::size_t>(slot)]; }
    void retire(Task task);

    std::array<Task, kSlots> slots_;
    std::vector<Task> retired_;
    bool closed_ = false;
};

}  // namespace veska
