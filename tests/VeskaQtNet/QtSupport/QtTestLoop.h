#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "VeskaCore/Runtime/Task.h"
#include "VeskaQtNet/Transport/QtWebSocketSession.h"
#include "VeskaUI/Runtime/QtMainLoop.h"

namespace veska::testkit {

// The process's QCoreApplication (no display needed; made by the first loop and kept to the end, since Qt's
// network internals are not meant to outlive one and come back), a Qt main executor over it for one test,
// and an I/O context on a thread of its own: the "worker" that callers on another thread use, and the home of
// the timers that main-thread coroutines create. The test's own thread is the GUI thread; it runs Qt's loop only inside
// spinUntil() and run(), each bounded by a time limit so a hang ends the test, not the suite.
class QtTestLoop {
public:
    QtTestLoop();
    ~QtTestLoop();
    QtTestLoop(const QtTestLoop&) = delete;
    QtTestLoop& operator=(const QtTestLoop&) = delete;

    asio::any_io_executor mainExecutor() const { return loop_->executor(); }
    asio::any_io_executor workerExecutor() const { return io_.get_executor(); }
    QtWebSocketSession session(TlsOptions tlsOptions = {}, std::chrono::milliseconds requestTimeout =
                                                               QtWebSocketSession::kDefaultRequestTimeout) const {
        return QtWebSocketSession{mainExecutor(), std::move(tlsOptions), requestTimeout};
    }

    // Runs Qt's event loop until `done` holds; false when the limit passed first.
    bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

    // Runs the operation as a task on `executor` (the main executor unless told otherwise) while Qt's loop runs;
    // returns its value or rethrows its exception. Throws std::runtime_error when it did not end in time.
    void run(Awaitable<void> operation, std::chrono::milliseconds limit = std::chrono::seconds(20),
             std::optional<asio::any_io_executor> executor = std::nullopt);
    template <typename T>
    T run(Awaitable<T> operation, std::chrono::milliseconds limit = std::chrono::seconds(20),
          std::optional<asio::any_io_executor> executor = std::nullopt) {
        auto result = std::make_shared<std::optional<T>>();
        run(store(std::move(operation), result), limit, std::move(executor));
        return std::move(**result);
    }

private:
    template <typename T>
    static Awaitable<void> store(Awaitable<T> operation, std::shared_ptr<std::optional<T>> result) {
        T value = co_await std::move(operation);
        result->emplace(std::move(value));
    }

    mutable asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread ioThread_;
    std::optional<QtMainLoop> loop_;
};

}  // namespace veska::testkit
