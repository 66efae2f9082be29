/*
 * Compares the system clock with CLOCK_MONOTONIC and runs two real sleeps as tasks on one
 * io_context. A helper coroutine turns the end of its sleep, normal or by CancelledError, into a
 * value in an atomic. The test drives the context until a task is finished, then reads the
 * atomics.
 */
#include "VeskaCore/Transport/SystemVeskaClock.h"

#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <limits>

#include <asio/io_context.hpp>

#include "../Runtime/RuntimeTestSupport.h"
#include "VeskaCore/Runtime/CancelledError.h"
#include "VeskaCore/Runtime/Task.h"

namespace veska {
namespace {

using testkit::runUntil;

enum class SleepOutcome { running, slept, cancelled };

// The coroutine writes through this pointer when its sleep ends, so the atomic must outlive the
// task.
Awaitable<void> sleepFor(std::uint64_t nanoseconds, std::atomic<SleepOutcome>* outcome) {
    SystemVeskaClock clock;
    try {
        co_await clock.sleep(nanoseconds);
        outcome->store(SleepOutcome::slept);
    } catch (const CancelledError&) {
        outcome->store(SleepOutcome::cancelled);
    }
}

TEST(SystemVeskaClockTest, ReadsTheMonotonicClock) {
    SystemVeskaClock clock;
    timespec before{};
    ::clock_gettime(CLOCK_MONOTONIC, &before);
    const std::uint64_t reading = clock.nowNanoseconds();
    const std::uint64_t beforeNs = static_cast<std::uint64_t>(before.tv_sec) * 1'000'000'000u + before.tv_nsec;
    EXPECT_GE(reading, beforeNs);
    EXPECT_LE(clock.nowNanoseconds() - beforeNs, 10'000'000'000u);
}

TEST(SystemVeskaClockTest, SleepWaitsItsTimeAndEndsEarlyOnlyOnCancellation) {
    asio::io_context io;
    SystemVeskaClock clock;
    std::atomic<SleepOutcome> shortSleep = SleepOutcome::running;
    std::atomic<SleepOutcome> endless = SleepOutcome::running;
    const std::uint64_t start = clock.nowNanoseconds();
    const Task a = Task::spawn(io.get_executor(), sleepFor(20'000'000, &shortSleep));
    // The largest duration must neither wrap into the past nor overflow the timer's expiry.
    const Task b = Task::spawn(io.get_executor(), sleepFor(std::numeric_limits<std::uint64_t>::max(), &endless));
    ASSERT_TRUE(runUntil(io, [&] { return a.isFinished(); }));
    EXPECT_EQ(shortSleep.load(), SleepOutcome::slept);
    // start was read before the spawn, so the difference covers the whole 20 ms sleep. There is no
    // upper bound, since a busy machine may wake it late.
    EXPECT_GE(clock.nowNanoseconds() - start, 20'000'000u);
    EXPECT_EQ(endless.load(), SleepOutcome::running);
    // 2^64 - 1 ns is about 584 years, so b can finish within this test only by being cancelled.
    b.cancel();
    ASSERT_TRUE(runUntil(io, [&] { return b.isFinished(); }));
    EXPECT_EQ(endless.load(), SleepOutcome::cancelled);
}

}  // namespace
}  // namespace veska
