#include "VeskaCore/Transport/SystemVeskaRNG.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <vector>

namespace veska {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(SystemVeskaRNGTest, JitterStaysInItsBoundsAndNeverBelow100) {
    struct Case {
        std::uint64_t base, spread, low, high;
    };
    const Case cases[] = {
        {1000, 300, 700, 1300},       // a retry after a failure
        {30000, 3000, 27000, 33000},  // a retry while waiting
        {50, 300, 100, 350},          // everything below 101 becomes 100
        {0, 0, 100, 100},
        {5000, 0, 5000, 5000},
        {101, 0, 101, 101},
        {100, 1, 100, 101},
        {kMax, 300, kMax - 300, kMax},  // a service hint near 2^64 saturates instead of wrapping
        {kMax - 1, kMax, 100, kMax},    // a spread beyond 2^63 is taken as 2^63 - 1
        {0, kMax, 100, kMax / 2},
    };
    SystemVeskaRNG rng;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "jitter(" << c.base << ", " << c.spread << ")");
        for (int i = 0; i < 2000; ++i) {
            const std::uint64_t value = rng.jitter(c.base, c.spread);
            ASSERT_GE(value, c.low);
            ASSERT_LE(value, c.high);
        }
    }
}

TEST(SystemVeskaRNGTest, EveryValueOfTheRangeOccursIncludingBothEnds) {
    SystemVeskaRNG rng;
    std::set<std::uint64_t> seen;
    for (int i = 0; i < 3000 && seen.size() < 5; ++i) {
        seen.insert(rng.jitter(1000, 2));
    }
    EXPECT_EQ(seen, (std::set<std::uint64_t>{998, 999, 1000, 1001, 1002}));
}

TEST(SystemVeskaRNGTest, BoundedDrawRejectsTheBiasedLowBucket) {
    // bound 3: 2^64 mod 3 = 1, so a product whose low half is 0 is the one over-represented value and is
    // drawn again. next64 = 0 gives low 0; the second draw decides.
    std::vector<std::uint64_t> script = {0, kMax};
    std::size_t index = 0;
    const auto next = [&] { return script[index++]; };
    EXPECT_EQ(SystemVeskaRNG::boundedDraw(3, next), 2u);
    EXPECT_EQ(index, 2u);

    // Without rejection the top of the 64-bit range maps onto the top of the bound.
    index = 0;
    script = {kMax};
    EXPECT_EQ(SystemVeskaRNG::boundedDraw(1000, next), 999u);
    index = 0;
    script = {0x9000000000000000ull};  // (2^63 + 2^60) × 1000 / 2^64 = 562.5
    EXPECT_EQ(SystemVeskaRNG::boundedDraw(1000, next), 562u);
    EXPECT_EQ(index, 1u);
}

}  // namespace
}  // namespace veska
