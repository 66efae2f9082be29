#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "VeskaCore/Runtime/Awaitable.h"
#include "VeskaCore/Runtime/Task.h"

namespace veska::testkit {

// Runs an awaitable on a fresh io_context in the calling thread and returns its value or rethrows its
// exception. Fails (throws std::runtime_error) when it has not finished within `limit`, so a hang in the code
// under test ends the test instead of the suite.
inline void runBlocking(Awaitable<void> operation, std::chrono::milliseconds limit = std::chrono::seconds(20));

template <typename T>
Awaitable<void> storeResult(Awaitable<T> operation, std::optional<T>* result) {
    T value = co_await std::move(operation);
    result->emplace(std::move(value));
}

// Runs an awaitable on a fresh io_context in the calling thread and returns its value or rethrows its
// exception. Fails (throws std::runtime_error) when it has not finished within `limit`, so a hang in the code
// under test ends the test instead of the suite.
template <typename T>
T runBlocking(Awaitable<T> operation, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::optional<T> result;
    runBlocking(storeResult(std::move(operation), &result), limit);
    return std::move(*result);
}

inline Awaitable<void> recordOutcome(Awaitable<void> operation, std::exception_ptr* failure, bool* done) {
    try {
        co_await std::move(operation);
    } catch (...) {
        *failure = std::current_exception();
    }
    *done = true;
}

// Runs the operation as a Task, as the take engine does, so cancellation-aware waits see a task.
inline void runBlocking(Awaitable<void> operation, std::chrono::milliseconds limit) {
    asio::io_context context;
    std::exception_ptr failure;
    bool done = false;
    Task::spawn(context.get_executor(), recordOutcome(std::move(operation), &failure, &done));
    context.run_for(limit);
    if (!done) {
        throw std::runtime_error("operation did not finish in time");
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace veska::testkit
