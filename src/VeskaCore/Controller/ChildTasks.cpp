/*
 * Keeps a handle to each unfinished child task: the current one of a kind sits in its slot, and
 * one that leaves moves to a retired list, which awaitAll() empties by waiting.
 */
#include "VeskaCore/Controller/ChildTasks.h"

#include <algorithm>
#include <utility>

#include <asio/awaitable.hpp>

namespace veska {

void ChildTasks::start(Slot slot, const asio::any_io_executor& executor, Awaitable<void> body) {
    cancel(slot);
    if (closed_) {
        return;
    }
    at(slot) = Task::spawn(executor, std::move(body));
}

void ChildTasks::cancel(Slot slot) {
    if (Task task = std::exchange(at(slot), Task())) {
        task.cancel();
        retire(std::move(task));
    }
}

void ChildTasks::release(Slot slot) {
    if (Task task = std::exchange(at(slot), Task())) {
        retire(std::move(task));
    }
}

void ChildTasks::retire(Task task) {
    // Finished tasks are dropped here, so the list does not grow with each replacement.
    std::erase_if(retired_, [](const Task& old) { return old.isFinished(); });
    retired_.push_back(std::move(task));
}

void ChildTasks::closeAndCancel() {
    closed_ = true;
    for (Task& task : slots_) {
        if (task) {
            task.cancel();
            retire(std::exchange(task, Task()));
        }
    }
    // Released tasks live only in this list, so closing cancels them as well.
    for (const Task& task : retired_) {
        task.cancel();
    }
}

Awaitable<void> ChildTasks::awaitAll() {
    // Tasks may still retire others while this waits; each pass takes what is there.
    while (!retired_.empty()) {
        // Taken out first, since a retire() during the wait would change the vector being
        // iterated.
        std::vector<Task> waiting = std::exchange(retired_, {});
        for (const Task& task : waiting) {
            co_await task.completion();
        }
    }
}

}  // namespace veska
