/*
 * Checks which replay rates are usable and how long the pump then waits between two frames, over
 * ordinary, extreme and non-finite values.
 */
#include "VeskaCore/Controller/ReplayRate.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace veska {
namespace {

TEST(ReplayRate, AcceptsOnlyRatesWhoseIntervalIsFiniteAndFits) {
    struct Case {
        double rate;
        bool usable;
        std::uint64_t intervalNs;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    // The interval is 100 ms divided by the rate: 4.0 gives 25,000,000 ns. At 1e12 the quotient is
    // 0.0001 ns and is cut to 0.
    const std::vector<Case> cases = {
        {4.0, true, 25'000'000},
        {2.0, true, 50'000'000},
        {8.0, true, 12'500'000},
        {3.0, true, 33'333'333},  // cut, not rounded
        {1e12, true, 0},
        {1e-10, true, 1'000'000'000'000'000'000},
        {0.0, false, 0},
        {-0.0, false, 0},
        {-2.5, false, 0},
        {1e-12, false, 0},  // 1e20 ns does not fit
        {std::numeric_limits<double>::denorm_min(), false, 0},
        {infinity, false, 0},
        {-infinity, false, 0},
        {std::numeric_limits<double>::quiet_NaN(), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(ReplayRate::isUsable(c.rate), c.usable);
        // The interval is asked for just when the rate is usable, so the zeros in the other rows
        // are never compared.
        if (c.usable) {
            EXPECT_EQ(ReplayRate::intervalNs(c.rate), c.intervalNs);
        }
    }
}

}  // namespace
}  // namespace veska
