/*
 * Keeps a manually driven time in nanoseconds behind a mutex. Relative moves, including those of
 * sleep(), go through advance(), which saturates, while setTime() overwrites the value and may
 * move it backwards.
 */
#include "VeskaCore/Transport/DeterministicVeskaClock.h"

#include <cmath>
#include <limits>

#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace veska {

namespace {

constexpr std::uint64_t kLatestTime = std::numeric_limits<std::uint64_t>::max();

// Compares with the room left above `a`, since `a + b` could already have wrapped.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) { return b > kLatestTime - a ? kLatestTime : a + b; }

}  // namespace

std::uint64_t DeterministicVeskaClock::nowNanoseconds() const {
    std::lock_guard guard(lock_);
    return currentNs_;
}

void DeterministicVeskaClock::advance(std::uint64_t nanoseconds) {
    std::lock_guard guard(lock_);
    currentNs_ = saturatingAdd(currentNs_, nanoseconds);
}

void DeterministicVeskaClock::advanceSeconds(double seconds) {
    const double nanoseconds = std::trunc(seconds * 1e9);
    // Written as a negation so that NaN, which fails every comparison, also returns here.
    if (!(nanoseconds > 0)) {
        return;
    }
    // 2^64 is exactly representable; anything at or above it saturates.
    const std::uint64_t delta = nanoseconds >= 18446744073709551616.0 ? kLatestTime
                                                                      : static_cast<std::uint64_t>(nanoseconds);
    advance(delta);
}

void DeterministicVeskaClock::setTime(std::uint64_t nanoseconds) {
    std::lock_guard guard(lock_);
    currentNs_ = nanoseconds;
}

Awaitable<void> DeterministicVeskaClock::sleep(std::uint64_t nanoseconds) {
    co_await asio::post(asio::use_awaitable);
    // Runs after the coroutine resumes, with no lock held while suspended. Overlapping sleeps add
    // up: two of 5 ns move the time by 10.
    advance(nanoseconds);
}

}  // namespace veska
