#include "VeskaLinux/Keyboard/KeyEventTimeline.h"

namespace veska {

std::uint64_t KeyEventTimeline::place(std::uint32_t serverMs) {
    constexpr std::uint64_t kWrap = std::uint64_t{1} << 32;
    if (!last_) {
        last_ = kWrap + serverMs;
        return *last_;
    }
    // The difference modulo 2^32, read as signed: at most 24.8 days either way.
    const std::uint32_t forward = serverMs - static_cast<std::uint32_t>(*last_);
    if (forward < kWrap / 2) {
        *last_ += forward;
    } else {
        const std::uint64_t backward = kWrap - forward;
        *last_ = *last_ > backward ? *last_ - backward : 0;
    }
    return *last_;
}

}  // namespace veska
