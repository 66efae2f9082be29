#include "VeskaUI/Runtime/QtMainExecutor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "VeskaCore/Runtime/AsyncStream.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/Transport/SystemVeskaClock.h"
#include "VeskaUI/Runtime/QtMainLoop.h"

namespace veska {
namespace {

// A QCoreApplication (no display needed), the Qt bridge over it, and an I/O context on its own thread for the
// timers that main-thread coroutines create. Every run is bounded by a watchdog.
class QtMainExecutorTest : public ::testing::Test {
protected:
    QtMainExecutorTest() : app_(argc_, argv_), work_(io_.get_executor()), ioThread_([this] { io_.run(); }) {
        loop_.emplace(io_);
    }
    ~QtMainExecutorTest() override {
        loop_.reset();
        work_.reset();
        io_.stop();
        ioThread_.join();
    }

    // Runs Qt's event loop until quit() or the watchdog; returns whether it was quit in time.
    bool exec() {
        bool timedOut = false;
        QTimer::singleShot(10000, &app_, [&] {
            timedOut = true;
            QCoreApplication::quit();
        });
        QCoreApplication::exec();
        return !timedOut;
    }

    int argc_ = 1;
    char name_[16] = "VeskaUITests";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_;
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread ioThread_;
    std::optional<QtMainLoop> loop_;
};

TEST_F(QtMainExecutorTest, RunsWorkFromManyThreadsOnTheGuiThreadInSubmissionOrder) {
    constexpr int kThreads = 3;
    constexpr int kPerThread = 2000;
    const QtMainExecutor executor = loop_->executor();
    QThread* const gui = QThread::currentThread();
    std::vector<std::pair<int, int>> ran;  // touched only on the GUI thread
    std::atomic<int> offThread = 0;

    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                asio::post(executor, [&, t, i] {
                    if (QThread::currentThread() != gui) {
                        ++offThread;
                    }
                    ran.emplace_back(t, i);
                });
            }
        });
    }
    for (auto& producer : producers) {
        producer.join();
    }
    asio::post(executor, [] { QCoreApplication::quit(); });
    ASSERT_TRUE(exec());

    ASSERT_EQ(ran.size(), static_cast<std::size_t>(kThreads * kPerThread));
    EXPECT_EQ(offThread.load(), 0);
    std::vector<int> next(kThreads, 0);
    for (const auto& [t, i] : ran) {
        ASSERT_EQ(i, next[t]) << "thread " << t << " out of order";
        ++next[t];
    }
}

TEST_F(QtMainExecutorTest, WorkPostedFromAMainCallbackRunsAfterThatCallbackReturns) {
    const QtMainExecutor executor = loop_->executor();
    std::vector<int> order;
    asio::post(executor, [&] {
        order.push_back(1);
        asio::post(executor, [&] {
            order.push_back(3);
            QCoreApplication::quit();
        });
        order.push_back(2);
    });
    ASSERT_TRUE(exec());
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

Awaitable<void> resumeOnMain(AsyncStream<int>* stream, QThread* gui, std::vector<bool>* onMain, int* sum) {
    SystemVeskaClock clock;
    onMain->push_back(QThread::currentThread() == gui);
    // The timer lives on the I/O context's thread; the coroutine continues on the GUI thread.
    co_await clock.sleep(1'000'000);
    onMain->push_back(QThread::currentThread() == gui);
    while (auto value = co_await stream->next()) {
        *sum += *value;
        onMain->push_back(QThread::currentThread() == gui);
    }
    QCoreApplication::quit();
}

TEST_F(QtMainExecutorTest, TasksOnTheMainExecutorResumeOnTheGuiThread) {
    auto [stream, producer] = AsyncStream<int>::makeStream();
    std::vector<bool> onMain;
    int sum = 0;
    const Task task = Task::spawn(loop_->executor(), resumeOnMain(&stream, QThread::currentThread(), &onMain, &sum));
    std::thread feeder([continuation = producer] {
        for (int i = 1; i <= 10; ++i) {
            continuation.yield(i);
        }
        continuation.finish();
    });
    ASSERT_TRUE(exec());
    feeder.join();
    EXPECT_TRUE(task.isFinished());
    EXPECT_EQ(sum, 55);
    EXPECT_EQ(onMain, std::vector<bool>(onMain.size(), true));
    EXPECT_GE(onMain.size(), 3u);
}

TEST_F(QtMainExecutorTest, WorkSubmittedAfterTheLoopIsGoneIsDropped) {
    const QtMainExecutor executor = loop_->executor();
    auto witness = std::make_shared<int>(0);
    loop_.reset();
    asio::post(executor, [witness] { ++*witness; });
    QCoreApplication::processEvents();
    EXPECT_EQ(*witness, 0);
    EXPECT_EQ(witness.use_count(), 1);  // the dropped work released what it held
}

}  // namespace
}  // namespace veska
