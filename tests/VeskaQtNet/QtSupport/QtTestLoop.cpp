/*
 * Lets a test thread drive coroutines while Qt's loop and a separate asio thread both make
 * progress. run() spawns the operation with a wrapper that records its outcome, then spins Qt's
 * loop until the record is marked done, and rethrows any stored exception on the calling thread.
 */
#include "QtSupport/QtTestLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace veska::testkit {

namespace {

// QCoreApplication keeps references to argc and argv, so both need static storage.
void makeApplicationOnce() {
    static int argc = 1;
    static char name[] = "VeskaQtNetTests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* const application = new QCoreApplication(argc, argv);
    (void)application;
}

struct RunOutcome {
    std::mutex mutex;
    bool done = false;
    std::exception_ptr failure;
};

// Holds the outcome by shared_ptr because run() may time out and return while this coroutine is
// still going.
Awaitable<void> recordOutcomeOf(Awaitable<void> operation, std::shared_ptr<RunOutcome> outcome) {
    std::exception_ptr failure;
    try {
        co_await std::move(operation);
    } catch (...) {
        failure = std::current_exception();
    }
    std::lock_guard guard(outcome->mutex);
    outcome->failure = failure;
    outcome->done = true;
}

}  // namespace

// The work guard exists before the thread starts; without it io_.run() would return at once for
// lack of work.
QtTestLoop::QtTestLoop() : work_(io_.get_executor()), ioThread_([this] { io_.run(); }) {
    makeApplicationOnce();
    loop_.emplace(io_);
}

QtTestLoop::~QtTestLoop() {
    // Lets sockets dropped by the test reach their end on this thread before the loop goes.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    loop_.reset();
    work_.reset();
    // The thread must be joined before the members go, as destroying a joinable std::thread
    // terminates the process.
    io_.stop();
    ioThread_.join();
}

bool QtTestLoop::spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Wakes the wait below now and then, so a condition made true on another thread is seen.
    QTimer tick;
    tick.start(5);
    while (!done()) {
        // Checked after done(), so a condition that already holds succeeds even with a zero limit.
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void QtTestLoop::run(Awaitable<void> operation, std::chrono::milliseconds limit,
                     std::optional<asio::any_io_executor> executor) {
    auto outcome = std::make_shared<RunOutcome>();
    Task::spawn(executor.value_or(mainExecutor()), recordOutcomeOf(std::move(operation), outcome));
    const bool ended = spinUntil(
        [&] {
            std::lock_guard guard(outcome->mutex);
            return outcome->done;
        },
        limit);
    if (!ended) {
        throw std::runtime_error("operation did not finish in time");
    }
    if (outcome->failure) {
        std::rethrow_exception(outcome->failure);
    }
}

}  // namespace veska::testing
