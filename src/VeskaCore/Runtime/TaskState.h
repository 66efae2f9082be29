#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "VeskaCore/Runtime/Awaitable.h"

namespace veska {

// The shared state of one task: its cancellation flag with the cancellers of the wait it is in, and whether
// its body has ended. Thread-safe. Cancellation is cooperative and sticky: once cancelled, every later
// cancellable wait of the task ends at once.
class TaskState : public std::enable_shared_from_this<TaskState> {
public:
    using Canceller = std::function<void()>;

    // Keeps a canceller registered; unregisters on destruction. A canceller can still run shortly after its
    // registration ended (cancel() runs cancellers outside its lock), so it must hold what it touches and
    // ignore a wait that already ended.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration&& other) noexcept
            : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration() { reset(); }

        explicit operator bool() const noexcept { return id_ != 0; }
        void reset();

    private:
        friend class TaskState;
        Registration(std::shared_ptr<TaskState> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}

        std::shared_ptr<TaskState> state_;
        std::uint64_t id_ = 0;
    };

    void cancel();
    bool isCancelled() const;

    // Registers a canceller that runs once, on the cancelling thread, if the task is cancelled while the
    // registration lives. Returns nothing registered (and runs nothing) when the task is already cancelled:
    // check isCancelled() before waiting.
    Registration onCancel(Canceller canceller);

    void markFinished();
    bool isFinished() const;
    // Waits until the body has ended, whatever its outcome. Not cancellable.
    Awaitable<void> completion();

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    bool finished_ = false;
    std::uint64_t nextId_ = 1;
    std::vector<std::pair<std::uint64_t, Canceller>> cancellers_;
    std::vector<std::function<void(bool)>> finishWaiters_;
};

}  // namespace veska
