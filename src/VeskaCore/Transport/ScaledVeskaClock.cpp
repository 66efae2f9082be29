#include "VeskaCore/Transport/ScaledVeskaClock.h"

#include <utility>

#include <asio/awaitable.hpp>

#include "VeskaCore/Support/Saturating.h"

namespace veska {

ScaledVeskaClock::ScaledVeskaClock(std::shared_ptr<VeskaClock> inner, std::uint64_t factor)
    : inner_(std::move(inner)), factor_(factor == 0 ? 1 : factor), originNs_(inner_->nowNanoseconds()) {}

std::uint64_t ScaledVeskaClock::nowNanoseconds() const {
    const std::uint64_t now = inner_->nowNanoseconds();
    // An inner clock set back before the origin reads as the origin: this clock never runs backwards past it.
    const std::uint64_t elapsed = now > originNs_ ? now - originNs_ : 0;
    return saturating::add(originNs_, saturating::multiply(elapsed, factor_));
}

Awaitable<void> ScaledVeskaClock::sleep(std::uint64_t nanoseconds) {
    const std::uint64_t inner = nanoseconds / factor_ + (nanoseconds % factor_ != 0 ? 1 : 0);
    co_await inner_->sleep(inner);
}

}  // namespace veska
