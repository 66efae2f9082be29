/*
 * Checks the one-shot hand-off between a resumer and a coroutine that waits on its partner. A
 * spawned task runs the wait and records how it ended in a WaitOutcome, while the test resumes,
 * drops or cancels from outside and pumps the io_context until the task has finished. The outcome
 * lives on the test's stack, so each test waits for the task before it reads the result.
 */
#include "VeskaCore/Runtime/OneShot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include <asio/io_context.hpp>

#include "RuntimeTestSupport.h"
#include "VeskaCore/Runtime/CancelledError.h"
#include "VeskaCore/Runtime/Task.h"

namespace veska {
namespace {

using testkit::runUntil;

enum class Seen { nothing, value, none, cancelled };

struct WaitOutcome {
    std::atomic<Seen> seen = Seen::nothing;
    std::atomic<int> value = 0;
};

// Turns the three ways a wait can end into one flag: a value, an empty optional once the resumer
// is gone, or CancelledError.
Awaitable<void> waitFor(OneShotWaiter<int> waiter, WaitOutcome* result) {
    try {
        const auto value = co_await waiter.wait();
        if (value) {
            // The number goes in before the flag, so whoever sees Seen::value also finds the
            // number that belongs to it.
            result->value.store(*value);
            result->seen.store(Seen::value);
        } else {
            result->seen.store(Seen::none);
        }
    } catch (const CancelledError&) {
        result->seen.store(Seen::cancelled);
    }
}

TEST(OneShotTest, ResumedAtMostOnceWhetherBeforeOrDuringTheWait) {
    for (const bool resumeFirst : {true, false}) {
        SCOPED_TRACE(resumeFirst ? "resumed before the wait" : "resumed during the wait, from another thread");
        asio::io_context io;
        auto [waiter, resumer] = makeOneShot<int>();
        WaitOutcome result;
        if (resumeFirst) {
            resumer.resume(1);
            resumer.resume(2);
        }
        const Task task = Task::spawn(io.get_executor(), waitFor(std::move(waiter), &result));
        if (!resumeFirst) {
            // Runs the coroutine up to its wait; without this the resume could come first and
            // repeat the other case.
            io.poll();
            ASSERT_EQ(result.seen.load(), Seen::nothing);
            std::thread([&resumer] {
                resumer.resume(1);
                resumer.resume(2);
            }).join();
        }
        ASSERT_TRUE(runUntil(io, [&] { return task.isFinished(); }));
        EXPECT_EQ(result.seen.load(), Seen::value);
        EXPECT_EQ(result.value.load(), 1);
    }
}

TEST(OneShotTest, DroppedResumerGivesNoneAndCancellationThrows) {
    {
        asio::io_context io;
        auto [waiter, resumer] = makeOneShot<int>();
        WaitOutcome result;
        const Task task = Task::spawn(io.get_executor(), waitFor(std::move(waiter), &result));
        // The wait must already be pending when the resumer is destroyed at the end of the inner
        // block.
        io.poll();
        { const OneShotResumer<int> dropped = std::move(resumer); }
        ASSERT_TRUE(runUntil(io, [&] { return task.isFinished(); }));
        EXPECT_EQ(result.seen.load(), Seen::none);
    }
    {
        asio::io_context io;
        auto [waiter, resumer] = makeOneShot<int>();
        WaitOutcome result;
        const Task task = Task::spawn(io.get_executor(), waitFor(std::move(waiter), &result));
        io.poll();
        task.cancel();
        ASSERT_TRUE(runUntil(io, [&] { return task.isFinished(); }));
        EXPECT_EQ(result.seen.load(), Seen::cancelled);
        resumer.resume(3);  // too late: nobody is resumed twice
    }
}

}  // namespace
}  // namespace veska
