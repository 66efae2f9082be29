/*
 * Drives sleeps on a clock whose time moves only when the test advances it. Coroutines append a
 * name to a shared log when they wake or are cancelled, so the log's order is the wake order. Each
 * test first waits until its sleeps are registered as pending, then advances the clock or cancels,
 * and runs the context again so that the coroutines can resume.
 */
#include "VeskaTesting/VirtualVeskaClock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include <asio/io_context.hpp>

#include "../Runtime/RuntimeTestSupport.h"
#include "VeskaCore/Runtime/CancelledError.h"
#include "VeskaCore/Runtime/Task.h"

namespace veska {
namespace {

using testkit::runUntil;

Awaitable<void> sleepThenLog(VirtualVeskaClock* clock, std::uint64_t nanoseconds, std::string name,
                             std::vector<std::string>* log) {
    try {
        co_await clock->sleep(nanoseconds);
        log->push_back(name);
    } catch (const CancelledError&) {
        log->push_back(name + " cancelled");
    }
}

TEST(VirtualVeskaClockTest, SleepsWakeOnlyWhenTimeReachesThemInDeadlineOrder) {
    asio::io_context io;
    VirtualVeskaClock clock(1000);
    std::vector<std::string> log;
    Task::spawn(io.get_executor(), sleepThenLog(&clock, 300, "c", &log));
    Task::spawn(io.get_executor(), sleepThenLog(&clock, 100, "a", &log));
    Task::spawn(io.get_executor(), sleepThenLog(&clock, 200, "b", &log));
    Task::spawn(io.get_executor(), sleepThenLog(&clock, 0, "now", &log));
    // From a start of 1000 the deadlines are 1300, 1100 and 1200. The sleep of 0 returns without
    // waiting for an advance, so three remain pending.
    ASSERT_TRUE(runUntil(io, [&] { return clock.pendingSleepCount() == 3; }));
    EXPECT_EQ(log, std::vector<std::string>{"now"});
    EXPECT_EQ(clock.nextDeadline(), 1100u);

    // 1000 + 99 = 1099, one short of the first deadline.
    clock.advance(99);
    io.poll();
    EXPECT_EQ(log.size(), 1u);
    // 1099 + 150 = 1249 passes 1100 and 1200 in a single step but not 1300, so "c" stays asleep.
    clock.advance(150);
    ASSERT_TRUE(runUntil(io, [&] { return log.size() == 3; }));
    EXPECT_EQ(log, (std::vector<std::string>{"now", "a", "b"}));
    EXPECT_TRUE(clock.advanceToNextDeadline());
    ASSERT_TRUE(runUntil(io, [&] { return log.size() == 4; }));
    EXPECT_EQ(clock.nowNanoseconds(), 1300u);
    // Nothing is pending any more, so there is no deadline to move to.
    EXPECT_FALSE(clock.advanceToNextDeadline());
}

TEST(VirtualVeskaClockTest, CancelledSleepEndsWithoutTimeMoving) {
    asio::io_context io;
    VirtualVeskaClock clock;
    std::vector<std::string> log;
    const Task sleeper = Task::spawn(io.get_executor(), sleepThenLog(&clock, 1'000'000, "s", &log));
    ASSERT_TRUE(runUntil(io, [&] { return clock.pendingSleepCount() == 1; }));
    sleeper.cancel();
    ASSERT_TRUE(runUntil(io, [&] { return sleeper.isFinished(); }));
    EXPECT_EQ(log, std::vector<std::string>{"s cancelled"});
    EXPECT_EQ(clock.pendingSleepCount(), 0u);
    EXPECT_EQ(clock.nowNanoseconds(), 0u);
}

}  // namespace
}  // namespace veska
