/*
 * Turns a due time on the given clock into one wait of a Qt timer, which calls onTimeout when it
 * ends.
 */
#include "VeskaApp/Coordinator/QtTickTimer.h"

#include <algorithm>

#include "VeskaCore/Transport/VeskaClock.h"

namespace veska {

namespace qt_tick_timer_detail {

// Far beyond any tick the coordinator asks for, and within the timer's int.
constexpr std::uint64_t kLongestWaitMs = 3'600'000;

}  // namespace qt_tick_timer_detail

QtTickTimer::QtTickTimer(VeskaClock& clock) : clock_(clock) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (onTimeout) {
            onTimeout();
        }
    });
}

void QtTickTimer::start(std::uint64_t dueNs) {
    const std::uint64_t nowNs = clock_.nowNanoseconds();
    // A due time already past gives 0 instead of wrapping the unsigned difference.
    const std::uint64_t waitNs = dueNs > nowNs ? dueNs - nowNs : 0;
    // With 1 ns left, (1 + 999'999) / 1'000'000 gives 1 ms; 0 stays 0.
    const std::uint64_t waitMs =
        std::min<std::uint64_t>((waitNs + 999'999) / 1'000'000, qt_tick_timer_detail::kLongestWaitMs);
    timer_.start(static_cast<int>(waitMs));
}

}  // namespace veska
