#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/Transport/SystemVeskaClock.h"
#include "VeskaUI/Runtime/QtMainLoop.h"

namespace veska::testkit {

// The application's main executor for tests: coroutines run on the Qt GUI thread (the test's thread) while Qt's
// events are pumped, and their timers on an I/O context of its own thread. run() drives one body to its end
// within a bound, so a test that hangs fails instead.
class MainThreadRunner {
public:
    MainThreadRunner() : work_(io_.get_executor()), ioThread_([this] { io_.run(); }), loop_(io_) {}
    ~MainThreadRunner() {
        work_.reset();
        io_.stop();
        ioThread_.join();
    }
    MainThreadRunner(const MainThreadRunner&) = delete;
    MainThreadRunner& operator=(const MainThreadRunner&) = delete;

    QtMainExecutor executor() const { return loop_.executor(); }

    // Runs the body as a task on the main executor; false when it did not end within the bound. A body that
    // throws is rethrown here.
    bool run(const std::function<Awaitable<void>()>& body, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
        std::exception_ptr failure;
        bool finished = false;
        auto wrapped = [&]() -> Awaitable<void> {
            try {
                co_await body();
            } catch (...) {
                failure = std::current_exception();
            }
            finished = true;
        };
        Task::spawn(loop_.executor(), wrapped());
        pumpUntil([&] { return finished; }, bound);
        if (failure) {
            std::rethrow_exception(failure);
        }
        return finished;
    }

    // A timer wait for the coroutines it runs.
    static Awaitable<void> pause(std::chrono::milliseconds duration) {
        SystemVeskaClock clock;
        co_await clock.sleep(static_cast<std::uint64_t>(duration.count()) * 1000000U);
    }

    // Pumps Qt's events (and with them the main executor) until `done` holds or the bound passes.
    static bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Pumps until a timer started now for `interval` has fired. Qt fires due timers in the order of their
    // deadlines, so a repeating timer of a shorter interval, were it still running, would have fired before it:
    // the bound that shows a timer the code under test stopped stays quiet, where there is no clock to drive.
    static bool pumpPastTimer(std::chrono::milliseconds interval) {
        auto fired = std::make_shared<bool>(false);
        QTimer::singleShot(interval, Qt::PreciseTimer, [fired] { *fired = true; });
        return pumpUntil([&] { return *fired; }, interval + std::chrono::seconds(10));
    }

    // Pumps until the work queued on the main executor so far has run, then what that work queued in turn, `hops`
    // deep: how a test shows that something did not happen (a dropped report, a timer that did not fire after a
    // virtual clock moved) without waiting for a time to pass. False when a hop did not come round in 10 s.
    bool settle(int hops = 4) {
        for (int hop = 0; hop < hops; ++hop) {
            auto reached = std::make_shared<bool>(false);
            executor().execute([reached] { *reached = true; });
            if (!pumpUntil([&] { return *reached; }, std::chrono::seconds(10))) {
                return false;
            }
        }
        return true;
    }

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread ioThread_;
    QtMainLoop loop_;
};

}  // namespace veska::testkit
