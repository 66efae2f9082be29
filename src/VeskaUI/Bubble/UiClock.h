#pragma once

#include <cstdint>
#include <functional>

namespace veska {

// The bubble machine's only clock: milliseconds of monotonic time since boot, never moved by changes of the wall
// clock. Thread-safe.
struct UiClock {
    using Source = std::function<std::uint64_t()>;

    static std::uint64_t nowMs();
};

}  // namespace veska
