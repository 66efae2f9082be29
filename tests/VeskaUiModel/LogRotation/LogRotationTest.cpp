/*
 * Pins the rule for log rotation: a write rotates a file that already holds bytes when the two
 * sizes together would pass 1,000,000, and the comparison must not overflow.
 */
#include "VeskaUiModel/LogRotation/LogRotation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace veska {
namespace log_rotation_test {

TEST(LogRotationTest, RotatesOnlyAWriteThatPassesTheLimit) {
    struct Row {
        std::uint64_t current;
        std::uint64_t appending;
        bool rotates;
    };
    // A plain 64-bit sum of 1 and this value wraps to 0 and would look like a small file, so that
    // row fails if the limit is tested on the sum.
    constexpr std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
    const Row rows[] = {
        {999'990, 10, false},  // exactly 1,000,000 stays
        {999'990, 11, true},   {1'000'000, 0, false}, {1'000'000, 1, true},
        {0, 5'000'000, false},                                          // a long line goes into an empty file
        {1, 999'999, false},   {1, 1'000'000, true},  {1, huge, true},  // no wrap-around
        {huge, 1, true},       {0, 0, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(LogRotation::shouldRotate(row.current, row.appending), row.rotates)
            << row.current << " + " << row.appending;
    }
    EXPECT_EQ(LogRotation::maxBytes, 1'000'000U);
    EXPECT_EQ(LogRotation::fileName, "veska.log");
    EXPECT_EQ(LogRotation::previousName, "veska.1.log");
}

}  // namespace log_rotation_test
}  // namespace veska
