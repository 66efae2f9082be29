#include "VeskaCore/Transport/DeterministicVeskaClock.h"

#include <gtest/gtest.h>

#include <limits>

#include <asio/io_context.hpp>

#include "../Runtime/RuntimeTestSupport.h"
#include "VeskaCore/Runtime/Task.h"

namespace veska {
namespace {

Awaitable<void> sleepOn(VeskaClock* clock, std::uint64_t nanoseconds) { co_await clock->sleep(nanoseconds); }

TEST(DeterministicVeskaClockTest, MovesOnlyWhenToldAndSleepJumpsTime) {
    asio::io_context io;
    DeterministicVeskaClock clock(1000);
    EXPECT_EQ(clock.nowNanoseconds(), 1000u);
    clock.advanceSeconds(1.5);
    EXPECT_EQ(clock.nowNanoseconds(), 1'500'001'000u);

    const Task sleeping = Task::spawn(io.get_executor(), sleepOn(&clock, 10));
    // Without any real waiting: the context only has the sleep's own hop to run.
    ASSERT_TRUE(testkit::runUntil(io, [&] { return sleeping.isFinished(); }));
    EXPECT_EQ(clock.nowNanoseconds(), 1'500'001'010u);

    clock.setTime(7);
    EXPECT_EQ(clock.nowNanoseconds(), 7u);
    clock.advance(3);
    EXPECT_EQ(clock.nowNanoseconds(), 10u);
}

TEST(DeterministicVeskaClockTest, OutOfRangeAdditionsSaturateOrAreIgnored) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* name;
        double seconds;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"fraction cut toward zero", 0.0000000019, 101},
        {"NaN moves nothing", std::numeric_limits<double>::quiet_NaN(), 100},
        {"negative moves nothing", -1.0, 100},
        {"infinity saturates", std::numeric_limits<double>::infinity(), kMax},
        {"2^64 ns saturates", 18446744073.709551616, kMax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeterministicVeskaClock clock(100);
        clock.advanceSeconds(c.seconds);
        EXPECT_EQ(clock.nowNanoseconds(), c.expected);
    }
    DeterministicVeskaClock clock(kMax - 1);
    clock.advance(5);
    EXPECT_EQ(clock.nowNanoseconds(), kMax);
}

}  // namespace
}  // namespace veska
