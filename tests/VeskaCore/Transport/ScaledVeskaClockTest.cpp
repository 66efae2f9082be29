#include "VeskaCore/Transport/ScaledVeskaClock.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include <asio/io_context.hpp>

#include "../Runtime/RuntimeTestSupport.h"
#include "VeskaCore/Runtime/Task.h"
#include "VeskaCore/Transport/DeterministicVeskaClock.h"

namespace veska {
namespace {

Awaitable<void> sleepOnScaled(VeskaClock* clock, std::uint64_t nanoseconds) { co_await clock->sleep(nanoseconds); }

TEST(ScaledVeskaClockTest, ReadingsRunFasterFromTheOriginAndSleepsWaitTheirShareRoundedUp) {
    struct Case {
        const char* name;
        std::uint64_t factor;
        std::uint64_t sleep;
        std::uint64_t innerSlept;  // what the sleep waits on the inner clock
    };
    const Case cases[] = {
        {"a whole share", 10, 30, 3},
        {"a part share rounds up", 10, 25, 3},
        {"less than one inner nanosecond", 10, 1, 1},
        {"nothing", 10, 0, 0},
        {"factor 0 counts as 1", 0, 25, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context io;
        auto inner = std::make_shared<DeterministicVeskaClock>(1000);
        ScaledVeskaClock clock(inner, c.factor);
        const std::uint64_t factor = c.factor == 0 ? 1 : c.factor;
        EXPECT_EQ(clock.nowNanoseconds(), 1000u) << "readings start at the inner clock's";
        inner->advance(7);
        EXPECT_EQ(clock.nowNanoseconds(), 1000u + 7 * factor);

        const Task sleeping = Task::spawn(io.get_executor(), sleepOnScaled(&clock, c.sleep));
        ASSERT_TRUE(testkit::runUntil(io, [&] { return sleeping.isFinished(); }));
        EXPECT_EQ(inner->nowNanoseconds(), 1007u + c.innerSlept);
        // The sleep never ends before its span has passed on the scaled clock.
        EXPECT_GE(clock.nowNanoseconds(), 1000u + 7 * factor + c.sleep);
    }
}

TEST(ScaledVeskaClockTest, ReadingsSaturateAndNeverGoBackBeforeTheOrigin) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    auto inner = std::make_shared<DeterministicVeskaClock>(1000);
    ScaledVeskaClock clock(inner, 1000);
    inner->setTime(10);
    EXPECT_EQ(clock.nowNanoseconds(), 1000u);
    inner->setTime(kMax / 2);
    EXPECT_EQ(clock.nowNanoseconds(), kMax);
}

}  // namespace
}  // namespace veska
