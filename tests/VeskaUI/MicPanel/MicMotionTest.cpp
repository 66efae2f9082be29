#include "VeskaUI/MicPanel/MicMotion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace veska {
namespace {

// The pulse's curve: scale 1 → 1.32 and opacity 0.55 → 0 over 1.6 s along the ease-in-out bezier (0.42, 0, 0.58,
// 1), which is symmetric about its middle, slow at both ends, and starts again every period.
TEST(MicMotionTest, ThePulseGrowsAndFadesAlongItsCurveEveryPeriod) {
    struct Row {
        std::uint64_t ms;
        double scale;
        double opacity;
        double tolerance;
    };
    const std::vector<Row> rows = {
        {0, 1.0, 0.55, 1e-9},
        {800, 1.16, 0.275, 1e-3},  // half-way in time is half-way along a symmetric curve
        {1600, 1.0, 0.55, 1e-9},   // the next period
        {2400, 1.16, 0.275, 1e-3},
        {1599, 1.32, 0.0, 1e-3},
        {16000 * 1000ULL + 800, 1.16, 0.275, 1e-3},  // a take hours long keeps its phase
    };
    for (const Row& row : rows) {
        const MicMotion::Pulse pulse = MicMotion::pulseAt(row.ms);
        EXPECT_NEAR(pulse.scale, row.scale, row.tolerance) << row.ms;
        EXPECT_NEAR(pulse.opacity, row.opacity, row.tolerance) << row.ms;
    }
    // Eased at both ends: a tenth of the period in, the ring has grown far less than a tenth of its growth, and
    // symmetric: as far from the end a tenth before it.
    const double early = MicMotion::pulseAt(160).scale - 1;
    const double late = 1.32 - MicMotion::pulseAt(1440).scale;
    EXPECT_LT(early, 0.032 / 2);
    EXPECT_NEAR(early, late, 1e-3);
    // Growing and fading all through one period.
    for (std::uint64_t ms = 0; ms + 34 < 1600; ms += 34) {
        EXPECT_LT(MicMotion::pulseAt(ms).scale, MicMotion::pulseAt(ms + 34).scale) << ms;
        EXPECT_GT(MicMotion::pulseAt(ms).opacity, MicMotion::pulseAt(ms + 34).opacity) << ms;
    }
}

// The pulse draws fewer frames than the spinner only because a frame of it still looks like a smooth step: its
// edge (the 56-point disc's outline, scaled about its centre) moves under half a pixel and it fades under 3 % from
// one frame to the next anywhere in the period. A slower pulse frame rate, or a faster curve, would show jumps.
TEST(MicMotionTest, EachFrameOfThePulseMovesItsEdgeUnderHalfAPixelAndFadesItUnderThreePercent) {
    constexpr std::uint64_t step = MicMotion::pulseFrameIntervalMs;
    double largestMove = 0;
    double largestFade = 0;
    for (std::uint64_t ms = 0; ms + step < MicMotion::pulsePeriodMs; ++ms) {
        const MicMotion::Pulse from = MicMotion::pulseAt(ms);
        const MicMotion::Pulse to = MicMotion::pulseAt(ms + step);
        largestMove = std::max(largestMove, (to.scale - from.scale) * 56 / 2);
        largestFade = std::max(largestFade, from.opacity - to.opacity);
    }
    EXPECT_LT(largestMove, 0.5);
    EXPECT_LT(largestFade, 0.03);
    // And it does draw fewer: it runs through every take.
    EXPECT_GT(MicMotion::pulseFrameIntervalMs, MicMotion::frameIntervalMs);
}

TEST(MicMotionTest, TheSpinnerTurnsOnceEveryNineTenthsOfASecondAtMostThirtyFramesASecond) {
    struct Row {
        std::uint64_t ms;
        double degrees;
    };
    for (const Row& row : std::vector<Row>{{0, 0}, {225, 90}, {450, 180}, {899, 359.6}, {900, 0}, {1125, 90}}) {
        EXPECT_NEAR(MicMotion::spinnerAngleAt(row.ms), row.degrees, 0.1) << row.ms;
    }
    EXPECT_LE(1000.0 / MicMotion::frameIntervalMs, 30.0);
}

}  // namespace
}  // namespace veska
