#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace veska {

// Times as seconds since the reference date 2001-01-01T00:00:00Z, the number form in which the settings
// record and the dictation log store dates.
struct ReferenceDate {
    // The reference date in seconds since the Unix epoch.
    static constexpr std::int64_t kUnixSeconds = 978307200;

    static double secondsSinceReference(std::chrono::system_clock::time_point time);

    // Rounds to the clock's resolution. Absent for NaN, infinities and times system_clock cannot hold.
    static std::optional<std::chrono::system_clock::time_point> fromSecondsSinceReference(double seconds);
};

}  // namespace veska
