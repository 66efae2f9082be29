/*
 * Pins unsigned arithmetic that stops at kMax where plain arithmetic would wrap round to a small
 * number, for sums, products and the conversion of milliseconds to nanoseconds.
 */
#include "VeskaCore/Support/Saturating.h"

#include <gtest/gtest.h>

namespace veska {
namespace {

using saturating::kMax;

TEST(SaturatingTest, StopsAtTheTopInsteadOfWrapping) {
    EXPECT_EQ(saturating::add(10, 20), 30u);
    EXPECT_EQ(saturating::add(kMax - 5, 5), kMax);
    EXPECT_EQ(saturating::add(kMax - 5, 6), kMax);
    EXPECT_EQ(saturating::add(kMax, kMax), kMax);

    EXPECT_EQ(saturating::multiply(0, kMax), 0u);
    EXPECT_EQ(saturating::multiply(kMax, 0), 0u);
    // kMax is odd, so the division drops one and doubling gives kMax - 1, which still fits; one
    // more in the half passes the top.
    EXPECT_EQ(saturating::multiply(kMax / 2, 2), kMax - 1);
    EXPECT_EQ(saturating::multiply(kMax / 2 + 1, 2), kMax);
}

TEST(SaturatingTest, MillisecondsToNanosecondsSaturatesPastTheLastRepresentableDelay) {
    EXPECT_EQ(saturating::millisecondsToNanoseconds(1300), 1'300'000'000u);
    // 18,446,744,073,709 ms is the longest delay whose nanoseconds fit 64 bits.
    EXPECT_EQ(saturating::millisecondsToNanoseconds(18'446'744'073'709ULL), 18'446'744'073'709'000'000ULL);
    EXPECT_EQ(saturating::millisecondsToNanoseconds(18'446'744'073'710ULL), kMax);
    EXPECT_EQ(saturating::millisecondsToNanoseconds(kMax), kMax);
}

}  // namespace
}  // namespace veska
