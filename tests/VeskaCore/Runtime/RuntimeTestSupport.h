#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio/io_context.hpp>

#include "VeskaCore/Runtime/Task.h"

namespace veska::testkit {

// Runs the context until `done` holds or the bound passes; returns whether `done` held. Tests never wait
// unbounded.
inline bool runUntil(asio::io_context& io, const std::function<bool()>& done,
                     std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        io.restart();
        io.run_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Drives the context on its own threads for tests that need waits to resume concurrently with the test.
class ContextThreads {
public:
    explicit ContextThreads(asio::io_context& io, int count = 2) : io_(io), guard_(io.get_executor()) {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this] { io_.run(); });
        }
    }
    ~ContextThreads() { stop(); }
    void stop() {
        guard_.reset();
        io_.stop();
        for (auto& thread : threads_) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

private:
    asio::io_context& io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::vector<std::thread> threads_;
};

// Collects task failures instead of the default report (which aborts in debug builds) while it lives.
class FailureCollector {
public:
    FailureCollector()
        : previous_(Task::setFailureReporter([this](std::exception_ptr failure) {
              std::lock_guard lock(mutex_);
              try {
                  std::rethrow_exception(failure);
              } catch (const std::exception& error) {
                  messages_.emplace_back(error.what());
              }
          })) {}
    ~FailureCollector() { Task::setFailureReporter(std::move(previous_)); }

    std::vector<std::string> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
    Task::FailureReporter previous_;
};

}  // namespace veska::testkit
