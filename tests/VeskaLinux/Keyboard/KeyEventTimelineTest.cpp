/*
 * Runs tables of 32-bit stamps through a KeyEventTimeline and checks how far each placed value
 * lies from the first one.
 */
#include "VeskaLinux/Keyboard/KeyEventTimeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace veska {
namespace {

struct TimelineCase {
    std::string name;
    std::vector<std::uint32_t> stamps;
    // Each stamp's distance from the first once placed.
    std::vector<std::int64_t> offsets;
};

TEST(KeyEventTimelineTest, PlacesEachStampNearestTheOneBefore) {
    // Steps are taken modulo 2^32 and read as the shorter way round: from 0xFFFFFF00 to 0x90 is
    // 0x190 forwards, while from 0x10 to 0xFFFFFFF0 is 0x20 back.
    const TimelineCase cases[] = {
        {"Forwards", {1000, 1010, 1400, 5000}, {0, 10, 400, 4000}},
        {"AHoldAcrossTheWrap", {0xFFFF'FF00U, 0x0000'0090U}, {0, 0x190}},
        {"TwoWrapsInARow",
         {0xFFFF'FFF0U, 0x10U, 0x8000'0000U, 0xFFFF'FFF0U, 0x10U},
         {0, 0x20, 0x8000'0010LL, 0x1'0000'0000LL, 0x1'0000'0020LL}},
        {"ASlightlyOlderStampGoesBack", {500, 600, 590}, {0, 100, 90}},
        {"BackwardsAcrossTheWrap", {0x10U, 0xFFFF'FFF0U}, {0, -0x20}},
        {"TheSameStampTwice", {7, 7}, {0, 0}},
    };
    for (const TimelineCase& timelineCase : cases) {
        // A fresh timeline for each case, since a placement depends on the stamp before it.
        KeyEventTimeline timeline;
        const std::uint64_t first = timeline.place(timelineCase.stamps.front());
        for (std::size_t i = 1; i < timelineCase.stamps.size(); ++i) {
            const std::uint64_t placed = timeline.place(timelineCase.stamps[i]);
            // The unsigned difference wraps when a stamp lands before the first; the cast turns it
            // into a negative offset such as -0x20.
            EXPECT_EQ(static_cast<std::int64_t>(placed - first), timelineCase.offsets[i])
                << timelineCase.name << " " << i;
        }
    }
}

}  // namespace
}  // namespace veska
