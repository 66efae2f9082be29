#include "VeskaUI/Bubble/UiClock.h"

#include <time.h>

namespace veska {

std::uint64_t UiClock::nowMs() {
    timespec now{};
    // CLOCK_MONOTONIC does not count suspended time, as the uptime the machine's timers were designed for.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000U + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000U;
}

}  // namespace veska
