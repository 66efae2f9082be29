/*
 * Checks the conversion between system_clock time points and seconds counted from
 * 2001-01-01T00:00:00Z, in both directions, including the values for which no time point comes
 * back.
 */
#include "VeskaCore/Support/ReferenceDate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "VeskaCore/Support/Iso8601Date.h"

namespace veska {
namespace {

using namespace std::chrono;

TEST(ReferenceDateTest, ConvertsAroundTheReferenceDate) {
    EXPECT_EQ(Iso8601Date::formatUnixSeconds(ReferenceDate::kUnixSeconds), "2001-01-01T00:00:00Z");
    // 1700000000 - 978307200 = 721692800. The fractions are sums of powers of two, which a double
    // holds exactly, so the results can be compared without a tolerance.
    const std::vector<std::pair<system_clock::duration, double>> cases = {
        {seconds(ReferenceDate::kUnixSeconds), 0.0},
        {seconds(ReferenceDate::kUnixSeconds) + milliseconds(1500), 1.5},
        {seconds(ReferenceDate::kUnixSeconds) - milliseconds(250), -0.25},
        {seconds(0), -978307200.0},
        {seconds(1700000000) + milliseconds(125), 721692800.125},
    };
    for (const auto& [sinceEpoch, seconds] : cases) {
        const system_clock::time_point time(sinceEpoch);
        EXPECT_EQ(ReferenceDate::secondsSinceReference(time), seconds);
        EXPECT_EQ(ReferenceDate::fromSecondsSinceReference(seconds), time) << seconds;
    }
}

TEST(ReferenceDateTest, KeepsMicrosecondsOfPresentDayTimes) {
    const system_clock::time_point time(seconds(1760000000) + microseconds(123456));
    const auto back = ReferenceDate::fromSecondsSinceReference(ReferenceDate::secondsSinceReference(time));
    ASSERT_TRUE(back.has_value());
    // At about 7.8e8 seconds neighbouring doubles lie 2^-23 s apart, roughly 119 ns, so the round
    // trip may miss by a little but stays well inside 1000 ns.
    EXPECT_LE(std::abs(duration_cast<nanoseconds>(*back - time).count()), 1000);
}

TEST(ReferenceDateTest, RefusesWhatTheClockCannotHold) {
    for (const double seconds : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(), 1e12, -1e12, 1e300}) {
        EXPECT_FALSE(ReferenceDate::fromSecondsSinceReference(seconds).has_value()) << seconds;
    }
}

}  // namespace
}  // namespace veska
