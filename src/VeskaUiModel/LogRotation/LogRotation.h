#pragma once

#include <cstdint>
#include <string_view>

namespace veska {

// When the diagnostic log file is moved aside: before a write that would take a non-empty file past
// maxBytes. At most two files exist; only the current one receives lines. Pure functions; any thread.
struct LogRotation {
    static constexpr std::uint64_t maxBytes = 1'000'000;
    static constexpr std::string_view fileName = "veska.log";
    static constexpr std::string_view previousName = "veska.1.log";

    // A line longer than the limit goes into an empty file without rotating, so rotation can never loop.
    static constexpr bool shouldRotate(std::uint64_t currentBytes, std::uint64_t appending) {
        return currentBytes > 0 && (appending > maxBytes || currentBytes > maxBytes - appending);
    }
};

}  // namespace veska
