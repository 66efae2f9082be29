#pragma once

#include <cstdint>
#include <optional>

namespace veska {

// The X server stamps key events with its own millisecond clock in 32 bits, which wraps every 49.7 days; the
// tap-or-hold rule compares 64-bit times. Each stamp is placed at the smallest distance from the one before it,
// forwards or backwards, so a wrap between two events of one hold carries on instead of jumping back. The first
// stamp lands 2^32 ms in, so a slightly older one after it cannot fall below zero. A value; one per connection.
class KeyEventTimeline {
public:
    std::uint64_t place(std::uint32_t serverMs);

private:
    std::optional<std::uint64_t> last_;
};

}  // namespace veska
