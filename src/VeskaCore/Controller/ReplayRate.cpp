/*
 * Turns a replay rate into the wait between frames, with a check that bounds the quotient before
 * it is cast.
 */
#include "VeskaCore/Controller/ReplayRate.h"

#include <cmath>

namespace veska {

namespace {

constexpr double kLargestInterval = 9.2e18;  // below 2^63

}  // namespace

bool ReplayRate::isUsable(double rate) {
    return std::isfinite(rate) && rate > 0 && frameNanoseconds / rate < kLargestInterval;
}

std::uint64_t ReplayRate::intervalNs(double rate) {
    // Rate 3 gives 33,333,333 ns.
    return static_cast<std::uint64_t>(std::trunc(frameNanoseconds / rate));
}

}  // namespace veska
