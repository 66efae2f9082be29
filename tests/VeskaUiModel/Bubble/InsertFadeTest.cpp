/*
 * Pins the opacity curve of the fade that follows an insertion: solid for a while, an ease down to
 * one half, then a straight line to zero. The tests give times as plain numbers and compare
 * opacity(), isOver() and endMs() with worked values. They also cover the hover rules and a start
 * time close to the largest clock value.
 */
#include "VeskaUiModel/Bubble/InsertFade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace veska {
namespace {

struct OpacityRow {
    std::uint64_t nowMs;
    double opacity;
};

// The tolerance allows for rounding only; the time is added to the message because all rows share
// one EXPECT line.
void expectOpacities(const InsertFade& fade, const std::vector<OpacityRow>& rows) {
    for (const OpacityRow& row : rows) {
        EXPECT_NEAR(fade.opacity(row.nowMs), row.opacity, 1e-12) << "at " << row.nowMs;
    }
}

TEST(InsertFadeTest, FactoriesSetTheirTimings) {
    EXPECT_EQ(InsertFade::inserted(7, false), (InsertFade{7, 5000, 500, false}));
    EXPECT_EQ(InsertFade::inserted(7, true), (InsertFade{7, 10000, 500, false}));
    EXPECT_EQ(InsertFade::pasted(7), (InsertFade{7, 7000, 500, false}));
    EXPECT_EQ(InsertFade::unconfirmed(7), (InsertFade{7, 10500, 4000, false}));
    EXPECT_EQ(InsertFade::unconfirmed(7).endMs(), 10507u);
}

// The hold lasts 500 ms and the ease 800 ms, so the line runs from 2300 to 6000, which is 3700 ms.
// At 1700 a quarter of the ease is done, and the expected value fits a cosine ease: 1 - 0.25 * (1
// - cos(pi / 4)). At 5999 one of the 3700 ms is left.
TEST(InsertFadeTest, PlainFadeHoldsEasesToHalfThenFallsLinearly) {
    // Started at 1000 so that the subtraction of startMs is exercised.
    expectOpacities(InsertFade::inserted(1000, false), {
                                                           {0, 1.0},  // before the start
                                                           {1000, 1.0},
                                                           {1500, 1.0},  // end of the hold
                                                           {1700, 1.0 - (1.0 - std::sqrt(0.5)) * 0.25},
                                                           {1900, 0.75},  // half-way through the ease
                                                           {2300, 0.5},   // end of the ease
                                                           {4150, 0.25},  // half-way down the line
                                                           {5999, 0.5 * 1.0 / 3700.0},
                                                           {6000, 0.0},
                                                           {UINT64_MAX, 0.0},
                                                       });
}

// The ease takes 800 ms for each kind, after its own hold. For unconfirmed it ends at 4000 + 800 =
// 4800, and half-way from there to 10500 is 7650, where 0.25 remains.
TEST(InsertFadeTest, EachKindEndsAtItsOwnTotal) {
    expectOpacities(InsertFade::inserted(0, true), {{1300, 0.5}, {5650, 0.25}, {10000, 0.0}});
    expectOpacities(InsertFade::pasted(0), {{1300, 0.5}, {4150, 0.25}, {7000, 0.0}});
    expectOpacities(InsertFade::unconfirmed(0), {{4000, 1.0}, {4400, 0.75}, {4800, 0.5}, {7650, 0.25}, {10500, 0.0}});
}

TEST(InsertFadeTest, HoverHoldsItSolidAndLeavingRestartsIt) {
    InsertFade fade = InsertFade::inserted(0, false);
    fade.mouseEntered();
    EXPECT_EQ(fade.opacity(1'000'000), 1.0);
    EXPECT_FALSE(fade.isOver(UINT64_MAX));

    // Leaving sets a new start and keeps the total, so the fade now ends at 6000 + 5000 = 11000.
    // isOver() is already true at that exact millisecond.
    fade.mouseExited(6000);
    EXPECT_EQ(fade, (InsertFade{6000, 5000, 500, false}));
    expectOpacities(fade, {{6500, 1.0}, {6900, 0.75}, {11000, 0.0}});
    EXPECT_FALSE(fade.isOver(10999));
    EXPECT_TRUE(fade.isOver(11000));
}

// The restart depends on the hover flag. Without it the end stays at 200 + 7000 = 7200 and is not
// moved to 12000.
TEST(InsertFadeTest, LeavingWithoutEnteringChangesNothing) {
    InsertFade fade = InsertFade::pasted(200);
    fade.mouseExited(5000);
    EXPECT_EQ(fade, InsertFade::pasted(200));
    EXPECT_TRUE(fade.isOver(7200));
    EXPECT_FALSE(fade.isOver(7199));
}

// Adding 5000 to this start would wrap round to 4899 and end the fade at once, so endMs() stops at
// the largest value. Only 100 ms can pass before that, which is still within the 500 ms hold,
// hence full opacity.
TEST(InsertFadeTest, AFadeNearTheTopOfTheClockNeverWraps) {
    const InsertFade fade = InsertFade::inserted(UINT64_MAX - 100, false);
    EXPECT_EQ(fade.endMs(), UINT64_MAX);
    EXPECT_EQ(fade.opacity(UINT64_MAX), 1.0);
    EXPECT_FALSE(fade.isOver(UINT64_MAX - 1));
}

}  // namespace
}  // namespace veska
