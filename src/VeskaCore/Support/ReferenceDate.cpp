/*
 * Converts between clock time points and seconds since the reference date held as a double. Both
 * directions shift by the same offset and handle whole seconds apart from the fraction.
 */
#include "VeskaCore/Support/ReferenceDate.h"

#include <cmath>
#include <limits>

namespace veska {
namespace {

using Duration = std::chrono::system_clock::duration;

constexpr std::int64_t kTicksPerSecond = Duration::period::den / Duration::period::num;
static_assert(Duration::period::num == 1, "system_clock ticks are expected to divide a second");

constexpr Duration kReferenceOffset = std::chrono::seconds(ReferenceDate::kUnixSeconds);

}  // namespace

double ReferenceDate::secondsSinceReference(std::chrono::system_clock::time_point time) {
    // Whole seconds and the remainder convert separately, so the whole part stays exact.
    const Duration since = time.time_since_epoch() - kReferenceOffset;
    // Floor keeps the fraction from going negative before the reference date: -0.25 s splits into
    // -1 and 0.75.
    const auto whole = std::chrono::floor<std::chrono::seconds>(since);
    const Duration fraction = since - whole;
    return static_cast<double>(whole.count()) +
           static_cast<double>(fraction.count()) / static_cast<double>(kTicksPerSecond);
}

std::optional<std::chrono::system_clock::time_point> ReferenceDate::fromSecondsSinceReference(double seconds) {
    if (!std::isfinite(seconds)) {
        return std::nullopt;
    }
    const double whole = std::floor(seconds);
    // Keep one second of headroom for the rounded fraction and the reference offset.
    const double limit = static_cast<double>(std::numeric_limits<Duration::rep>::max() / kTicksPerSecond) -
                         static_cast<double>(kUnixSeconds) - 1.0;
    // This must precede the casts below, since converting a double that is out of range to an
    // integer is undefined and the tick count could overflow.
    if (whole > limit || whole < -limit) {
        return std::nullopt;
    }
    // Rounding may reach a full second: with nanosecond ticks, 0.9999999999 becomes 1000000000
    // ticks, and the addition below carries it.
    const auto ticks =
        static_cast<Duration::rep>(std::llround((seconds - whole) * static_cast<double>(kTicksPerSecond)));
    const Duration since = std::chrono::seconds(static_cast<std::int64_t>(whole)) + Duration(ticks);
    return std::chrono::system_clock::time_point(since + kReferenceOffset);
}

}  // namespace veska
